// The rack as trelvik-rack show prints it: one line per slot, then one per
// channel.
#pragma once

#include "rack_layout.h"
#include "rack_memory.h"

#include <optional>
#include <string>
#include <vector>

namespace rack_tool {

// What only a running rack can tell: present outputs and watchdog state.
// The module's part is not nested in LiveState: clang cannot default-construct
// a nested class with member initializers inside an optional of its
// enclosing class.
struct LiveModule {
    bool safeState = false;
    double timeLeftSeconds = 0; // 0 when the watchdog is not counting
    std::vector<float> outputs; // NaN where the device does not give one
    // Why the watchdog's settings are not known, where they are not (a
    // device without one over Modbus).
    std::string watchdogUnknown;
};
struct LiveState {
    std::array<std::optional<LiveModule>, rack::kSlotCount> modules;
};

void printRack(const rack::RackMemory &memory, const rack::Layout &layout,
               const LiveState *live = nullptr);

} // namespace rack_tool
