#include "register_regions.h"

#include <algorithm>
#include <cstdio>

namespace rack {

namespace {

constexpr int64_t kAddressSpace = 0x10000;

std::string hex(int64_t address) {
    char text[12];
    std::snprintf(text, sizeof text, "0x%04llX", static_cast<unsigned long long>(address));
    return text;
}

} // namespace

std::vector<RegionFault> regionFaults(const std::vector<RegisterRegion> &regions) {
    std::vector<RegionFault> faults;
    for (size_t i = 0; i < regions.size(); ++i) {
        const RegisterRegion &region = regions[i];
        if (region.first + region.count > kAddressSpace) {
            faults.push_back({i, "expected \"" + region.what + "\" and its " +
                                     std::to_string(region.count) +
                                     " registers to end by register 65535 (0xFFFF), not at " +
                                     hex(region.first + region.count - 1)});
            continue;
        }
        for (size_t j = 0; j < i; ++j) {
            const RegisterRegion &other = regions[j];
            if (other.group == region.group)
                continue;
            int64_t shared = std::max(region.first, other.first);
            if (shared < std::min(region.first + region.count, other.first + other.count)) {
                faults.push_back({i, "expected \"" + region.what +
                                         "\" to share no register with \"" + other.what +
                                         "\" (both hold " + hex(shared) + ")"});
                break;
            }
        }
    }
    return faults;
}

} // namespace rack
