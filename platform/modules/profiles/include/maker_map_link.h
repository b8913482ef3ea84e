// The profile link for other makers' maps: a slot is a module's Modbus unit
// identifier or its position behind a coupler, which lists its modules or
// whose modules the profile declares. Values are raw counts (raw_codec.h);
// stored values, saves and a watchdog are carried where the profile places
// them, and refused with its reason where the device has none.
#pragma once

#include "profile_link.h"
#include "rack_layout.h"

#include <optional>
#include <string>
#include <vector>

namespace rack {

class MakerMapLink final : public ProfileLink {
public:
    MakerMapLink(Profile profile, std::unique_ptr<ModbusConnection> connection)
        : ProfileLink(std::move(profile), std::move(connection)) {}

    bool writeOutput(int slot, int channel, int total, float value) override;
    bool readOutput(int slot, int channel, int total, float *value) override;
    bool writePowerOnValue(int slot, int channel, int total, float value) override;
    bool readPowerOnValue(int slot, int channel, int total, float *value) override;
    bool writeSafeValue(int slot, int channel, int total, float value) override;
    bool readSafeValue(int slot, int channel, int total, float *value) override;
    bool setWatchdogConfig(int slot, int enable, int timeout, int mode) override;
    bool getWatchdogConfig(int slot, int *enable, uint32_t *timeout, int *mode) override;
    bool resetWatchdog(int slot) override;
    bool refreshWatchdog(int slot) override;

private:
    // One channel as the profile maps it: the module's unit identifier, the
    // module, the channel's register offset and the range it is set to.
    struct Channel {
        int unit;
        const ProfileModule *module;
        int offset; // added to the module's addresses: its place in a coupler's image
        const ProfileRange *range; // the profile's own, which the type's words point into
        ModuleType type;           // for the refusals' words
    };
    struct Place {
        int unit;
        const ProfileModule *module;
        int offset;
    };
    // The module in the slot; for a coupler, read from its module list.
    std::optional<Place> place(int slot);
    std::optional<Channel> channel(int slot, int channel, int total);
    // A channel whose power-on and safe values are analog.
    std::optional<Channel> storedChannel(int slot, int channel, int total);
    // Only a slot this device can have: for the watchdog of a whole device,
    // whatever sits in it.
    bool slotInRange(int slot);
    // Refused where the channel's bit in a digital-use register is set.
    bool analogInUse(int slot, const Channel &channel, int c, const std::optional<int> &bits,
                     const char *what);
    bool writeRaw(int slot, const Channel &channel, int address, float value);
    bool readRaw(int slot, const Channel &channel, int address, float *value);
    bool trigger(int slot, int unit);
    bool save(int slot, int unit);
    int watchdogUnit(int slot);
    // As ProfileLink::refuseFailed, and first the exceptions with which the
    // device answers everything in its safe state.
    bool refuseFailed(int slot, const std::string &badValue = {});

    std::optional<std::vector<uint16_t>> moduleList_; // a coupler's, once read
};

} // namespace rack
