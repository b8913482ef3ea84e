// One open link to a rack of modules: the ten operations of the module
// access library, each true on success. Every implementation refuses what
// the built-in rack refuses, and a refused call changes nothing.
#pragma once

#include <cstdint>

namespace rack {

class Link {
public:
    virtual ~Link() = default;

    virtual bool writeOutput(int slot, int channel, int total, float value) = 0;
    virtual bool readOutput(int slot, int channel, int total, float *value) = 0;
    virtual bool writePowerOnValue(int slot, int channel, int total, float value) = 0;
    virtual bool readPowerOnValue(int slot, int channel, int total, float *value) = 0;
    virtual bool writeSafeValue(int slot, int channel, int total, float value) = 0;
    virtual bool readSafeValue(int slot, int channel, int total, float *value) = 0;
    virtual bool setWatchdogConfig(int slot, int enable, int timeout, int mode) = 0;
    virtual bool getWatchdogConfig(int slot, int *enable, uint32_t *timeout, int *mode) = 0;
    virtual bool resetWatchdog(int slot) = 0;
    virtual bool refreshWatchdog(int slot) = 0;
};

} // namespace rack
