// The module access library's operations on the built-in rack: each checks
// its link handle, then leaves the rest to the rack.
#pragma once

#include "link_table.h"
#include "rack.h"

#include <cstdint>

namespace rack {

class ModuleLibrary {
public:
    explicit ModuleLibrary(Rack rack) : rack_(std::move(rack)) {}

    // The empty text names the built-in rack; any other would name real
    // hardware, which this library cannot reach. Returns 0 when refused.
    uint32_t open(const char16_t *connection);
    bool close(uint32_t handle) { return links_.close(handle); }

    bool writeOutput(uint32_t handle, int slot, int channel, int total, float value);
    bool readOutput(uint32_t handle, int slot, int channel, int total, float *value);
    bool writePowerOnValue(uint32_t handle, int slot, int channel, int total, float value);
    bool readPowerOnValue(uint32_t handle, int slot, int channel, int total, float *value);
    bool writeSafeValue(uint32_t handle, int slot, int channel, int total, float value);
    bool readSafeValue(uint32_t handle, int slot, int channel, int total, float *value);
    bool setWatchdogConfig(uint32_t handle, int slot, int enable, int timeout, int mode);
    bool getWatchdogConfig(uint32_t handle, int slot, int *enable, uint32_t *timeout, int *mode);
    bool resetWatchdog(uint32_t handle, int slot);
    bool refreshWatchdog(uint32_t handle, int slot);

private:
    LinkTable links_;
    Rack rack_;
};

} // namespace rack
