// A rack's lasting settings as trelvik-rack config keeps them: per module
// its kind, each channel's power-on and safe values and its watchdog
// settings, read and written through the library's twelve functions and
// kept in a TOML file.
#pragma once

#include "module_calls.h"
#include "module_facts.h"

#include <optional>
#include <string>
#include <vector>

namespace rack_tool {

struct ModuleSettings {
    int slot = 0;
    std::string kind; // as scan names it
    int channels = 0;
    std::string range; // "-10 V to +10 V"
    std::vector<float> powerOn, safe;
    WatchdogSettings watchdog;
    // Why the device keeps no such setting, where it keeps none: the values
    // are then empty, and the file says so in place of them.
    std::string powerOnNotKept, safeNotKept, watchdogNotKept;
};

struct RackSettings {
    int slots = 0; // how many the rack has, empty ones included
    std::vector<ModuleSettings> modules;
};

// Nothing, with `problem` said, when a read is refused for a fault of the
// link; a setting the device does not keep is noted as such.
std::optional<RackSettings> readRackSettings(ModuleLink &link, std::string &problem);

// The TOML text; `link` and `when` are noted in it.
std::string settingsToml(const RackSettings &settings, const std::string &link,
                         const std::string &when);
// Nothing, with `problem` said (the file, line and column, and what was
// wrong), for a file that is not such a TOML file.
std::optional<RackSettings> readSettingsFile(const std::string &path, std::string &problem);

// The module in `slot`; nothing for a slot without one.
const ModuleSettings *moduleInSlot(const RackSettings &settings, int slot);

// Where the rack's modules differ from the file's (slot count, a module's
// kind, channels or range), one line each; empty when they are alike.
std::vector<std::string> moduleDifferences(const RackSettings &rack, const RackSettings &file);
// Where the values differ, one line each: "slot 1 channel 2 safe: 0 in the
// rack, -2.5 in the file". Settings only one side keeps are left out.
std::vector<std::string> valueDifferences(const RackSettings &rack, const RackSettings &file);
// Settings one side keeps and the other not, one line each. `fileOnly`:
// only those the file has and the device does not keep.
std::vector<std::string> keptDifferences(const RackSettings &rack, const RackSettings &file,
                                         bool fileOnly = false);
std::vector<std::string> valueDifferences(const RackSettings &rack, const RackSettings &file);

} // namespace rack_tool
