// The modules' non-volatile memory: what each module keeps across power
// cycles, and its text form on disk.
#pragma once

#include "rack_layout.h"

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace rack {

struct ChannelMemory {
    float powerOn = 0.0f;
    float safe = 0.0f;

    bool operator==(const ChannelMemory &) const = default;
};

// The watchdog settings exactly as they were last set.
struct WatchdogConfig {
    int enable = 0;
    int timeout = 0; // tenths of a second
    int mode = 0;

    bool operator==(const WatchdogConfig &) const = default;
};

inline constexpr int kMinWatchdogTimeout = 1;
inline constexpr int kMaxWatchdogTimeout = 65535;

// Whether a module would accept these watchdog settings: enable 1 arms with
// a timeout in range, enable 0 disarms whatever the timeout, and mode 0 is
// the only mode.
bool isValidWatchdogConfig(const WatchdogConfig &config);

struct ModuleMemory {
    WatchdogConfig watchdog;
    std::vector<ChannelMemory> channels;

    bool operator==(const ModuleMemory &) const = default;
};

// Indexed by slot; an empty slot has no channels.
using RackMemory = std::array<ModuleMemory, kSlotCount>;

// Power-on and safe values 0, watchdog never set.
RackMemory factoryMemory(const Layout &layout);

// The text form: a header line, one "wdt" line per module, one "ao" line per
// channel, then "end". Values are written in their shortest exact decimal
// form, so a value reads back bit for bit.
std::string formatMemory(const RackMemory &memory, const Layout &layout);

// Accepts only a complete text for this layout, every setting present once
// and valid, ending with "end"; anything else (a truncated or foreign file)
// gives nothing.
std::optional<RackMemory> parseMemory(std::string_view text, const Layout &layout);

} // namespace rack
