// The rack as trelvik-rack show prints it: one line per slot, then one per
// channel.
#pragma once

#include "rack_layout.h"
#include "rack_memory.h"

#include <optional>
#include <vector>

namespace rack_tool {

// What only a running rack can tell: present outputs and watchdog state.
struct LiveState {
    struct Module {
        bool safeState = false;
        double timeLeftSeconds = 0; // 0 when the watchdog is not counting
        std::vector<float> outputs;
    };
    std::array<std::optional<Module>, rack::kSlotCount> modules;
};

void printRack(const rack::RackMemory &memory, const rack::Layout &layout,
               const LiveState *live = nullptr);

} // namespace rack_tool
