// The simulated rack: the modules in their slots, each channel's present
// output, the modules' non-volatile memory and their watchdogs. Every
// operation checks its arguments as a real module would and, when it refuses,
// returns false and changes nothing.
#pragma once

#include "module_watchdog.h"
#include "rack_layout.h"
#include "rack_memory.h"
#include "state_file.h"

#include <cstdint>
#include <functional>
#include <vector>

namespace rack {

class Rack {
public:
    using Now = std::function<Clock::time_point()>;

    // Powers the rack up: loads the memory from the file and sets every
    // output to its power-on value.
    Rack(const Layout &layout, StateFile stateFile, Now now);

    bool writeOutput(int slot, int channel, int total, float value);
    bool readOutput(int slot, int channel, int total, float *value);
    // Power-on and safe values are settings, not outputs: a module in its
    // safe state still takes them. Each write reaches the file before it
    // counts; if it cannot, the write fails and the memory stays as it was.
    bool writePowerOnValue(int slot, int channel, int total, float value);
    bool readPowerOnValue(int slot, int channel, int total, float *value);
    bool writeSafeValue(int slot, int channel, int total, float value);
    bool readSafeValue(int slot, int channel, int total, float *value);

    bool setWatchdogConfig(int slot, int enable, int timeout, int mode);
    bool getWatchdogConfig(int slot, int *enable, uint32_t *timeout, int *mode);
    bool resetWatchdog(int slot);
    bool refreshWatchdog(int slot);

private:
    struct Module {
        std::vector<float> outputs;
        ModuleWatchdog watchdog;
    };

    // The module in this slot, brought up to date with the clock; null for a
    // slot outside the rack or an empty one.
    Module *module(int slot);
    // As module(), and also checks the total and the channel.
    Module *channelModule(int slot, int channel, int total);
    // Stores a changed copy of the memory, and adopts it if that succeeded.
    bool store(const RackMemory &changed);
    bool writeSetting(int slot, int channel, int total, float value, float ChannelMemory::*setting);
    bool readSetting(int slot, int channel, int total, float *value, float ChannelMemory::*setting);

    Layout layout_;
    StateFile stateFile_;
    Now now_;
    RackMemory memory_;
    std::vector<Module> modules_; // indexed by slot
};

} // namespace rack
