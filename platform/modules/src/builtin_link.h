// A link to the rack inside this process: every handle on it reaches the
// same rack.
#pragma once

#include "link.h"
#include "rack.h"

namespace rack {

class BuiltinLink final : public Link {
public:
    explicit BuiltinLink(Rack &rack) : rack_(rack) {}

    bool writeOutput(int slot, int channel, int total, float value) override {
        return fromRack(rack_.writeOutput(slot, channel, total, value));
    }
    bool readOutput(int slot, int channel, int total, float *value) override {
        return fromRack(rack_.readOutput(slot, channel, total, value));
    }
    bool writePowerOnValue(int slot, int channel, int total, float value) override {
        return fromRack(rack_.writePowerOnValue(slot, channel, total, value));
    }
    bool readPowerOnValue(int slot, int channel, int total, float *value) override {
        return fromRack(rack_.readPowerOnValue(slot, channel, total, value));
    }
    bool writeSafeValue(int slot, int channel, int total, float value) override {
        return fromRack(rack_.writeSafeValue(slot, channel, total, value));
    }
    bool readSafeValue(int slot, int channel, int total, float *value) override {
        return fromRack(rack_.readSafeValue(slot, channel, total, value));
    }
    bool setWatchdogConfig(int slot, int enable, int timeout, int mode) override {
        return fromRack(rack_.setWatchdogConfig(slot, enable, timeout, mode));
    }
    bool getWatchdogConfig(int slot, int *enable, uint32_t *timeout, int *mode) override {
        return fromRack(rack_.getWatchdogConfig(slot, enable, timeout, mode));
    }
    bool resetWatchdog(int slot) override { return fromRack(rack_.resetWatchdog(slot)); }
    bool refreshWatchdog(int slot) override { return fromRack(rack_.refreshWatchdog(slot)); }

    std::string_view unit(int slot) const override {
        if (slot < 0 || slot >= kSlotCount || !rack_.layout()[slot])
            return {};
        return rack_.layout()[slot]->unit;
    }

private:
    bool fromRack(bool success) { return success || refuse(rack_.refusal()); }

    Rack &rack_;
};

} // namespace rack
