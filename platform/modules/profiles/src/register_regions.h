// The runs of registers a profile gives each role (outputs, power-on values,
// the watchdog's timeout...): each must end by register 65535, since an
// address past it wraps to 0 on the wire, and no two roles may share one.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace rack {

struct RegisterRegion {
    std::string what; // the key that places it, as the profile writes it
    int64_t first = 0;
    int64_t count = 1;
    // Regions of one group may share registers (a module's outputs and
    // where they read back); of different groups never.
    int group = 0;
};

struct RegionFault {
    size_t region; // the region at fault: the later of two that overlap
    std::string what;
};

std::vector<RegionFault> regionFaults(const std::vector<RegisterRegion> &regions);

} // namespace rack
