// Which analog output module sits in which slot of the rack, and what each
// of its channels can put out.
#pragma once

#include <array>
#include <optional>
#include <string_view>

namespace rack {

inline constexpr int kSlotCount = 8;

struct ModuleType {
    std::string_view name;
    int channels;
    float low; // the output range, both ends included
    float high;
    std::string_view unit;

    bool accepts(float value) const { return value >= low && value <= high; } // false for NaN
};

// One entry per slot, empty where no module is plugged in.
using Layout = std::array<std::optional<ModuleType>, kSlotCount>;

// The rack as it leaves the factory: three AO modules of different sizes and
// ranges in slots 1 to 3, the other slots empty.
const Layout &defaultLayout();

} // namespace rack
