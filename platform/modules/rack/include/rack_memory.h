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

inline constexpr int kMaxWatchdogTimeout = 65535;

// Whether a module would accept these watchdog settings: enable 0 or 1, a
// timeout of 0 to 65535 tenths of a second, and mode 0, the only mode.
// Enable 1 arms the watchdog, unless the timeout is 0: as many modules do,
// that disarms it, so that an empty timeout field switches it off.
bool isValidWatchdogConfig(const WatchdogConfig &config);

struct ModuleMemory {
    WatchdogConfig watchdog;
    // Set when the watchdog expires and cleared by a reset: a module powers
    // up in the safe state it was in.
    bool safeState = false;
    std::vector<ChannelMemory> channels;

    bool operator==(const ModuleMemory &) const = default;
};

// Indexed by slot; an empty slot has no channels.
using RackMemory = std::array<ModuleMemory, kSlotCount>;

// Power-on and safe values 0, watchdog never set.
RackMemory factoryMemory(const Layout &layout);

// The text form: a header line, one "wdt" line per module, a "safe-state"
// line per module (its flag, 0 or 1), one "ao" line per channel, then
// "end". Values are written in their shortest exact decimal form, so a value
// reads back bit for bit.
std::string formatMemory(const RackMemory &memory, const Layout &layout);

// Accepts only a complete text for this layout, every setting present once
// and valid, ending with "end"; anything else (a truncated or foreign file)
// gives nothing.
std::optional<RackMemory> parseMemory(std::string_view text, const Layout &layout);

} // namespace rack
