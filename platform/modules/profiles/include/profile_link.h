// A link to a Modbus device, TCP or RTU, its registers as its module profile
// describes them: Trelvik's own map (the profile "trelvik") or another
// maker's. Each operation is carried as far as the device can carry it, and
// refused with the reason where it cannot: never true for what the module
// did not do, never a write the caller did not ask for.
#pragma once

#include "link.h"
#include "link_text.h"
#include "modbus_connection.h"
#include "profile.h"
#include "rack_layout.h"

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace rack {

// The link text's settings, with the profile's defaults where it gave none.
void applyProfileDefaults(const Profile &profile, LinkSpec &linkSpec);

class ProfileLink final : public Link {
public:
    ProfileLink(Profile profile, std::unique_ptr<ModbusConnection> connection)
        : profile_(std::move(profile)), connection_(std::move(connection)) {}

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
    std::string_view unit(int slot) const override;

    const Profile &profile() const { return profile_; }
    ModbusConnection &connection() { return *connection_; }

    // One channel as the profile maps it: the module's unit identifier, the
    // module, the channel's register offset and the range it is set to.
    struct Channel {
        int unit;
        const ProfileModule *module;
        int offset; // added to the module's addresses: its place in a coupler's image
        const ProfileRange *range; // the profile's own, which the type's words point into
        ModuleType type;           // for the refusals' words
    };

private:
    struct Place {
        int unit;
        const ProfileModule *module;
        int offset;
    };
    // The module in the slot; for a coupler, read from its module list.
    std::optional<Place> place(int slot);
    std::optional<Channel> channel(int slot, int channel, int total);
    // Only a slot this device can have: for the watchdog of a whole device,
    // whatever sits in it.
    bool slotInRange(int slot);
    bool read(int unit, int address, uint16_t *value);
    bool write(int unit, int address, uint16_t value, ModbusConnection::Repeat repeat);
    bool writeRaw(int slot, const Channel &channel, int address, float value);
    bool readRaw(int slot, const Channel &channel, int address, float *value);
    bool trigger(int slot, int unit);
    bool save(int slot, int unit);
    int watchdogUnit(int slot);
    bool refuseFailed(int slot, const std::string &badValue = {});
    // An answer that came whole but holds what no module could: `what` it
    // held.
    bool refuseGarbled(const std::string &what);

    // Slots of kind rack-blocks, Trelvik's own map (profile_link_blocks.cpp).
    bool blocks() const { return profile_.slots == Profile::Slots::RackBlocks; }
    bool blockInMap(int slot) const;
    // The address of an offset in the slot's block.
    int blockAddress(int slot, int offset) const;
    // The module in the slot, read from its identity registers; nothing for
    // an empty slot, one outside the map, or no usable answer.
    std::optional<ModuleType> blockModule(int slot);
    // As blockModule(), and also checks the total and the channel.
    std::optional<ModuleType> blockChannel(int slot, int channel, int total);
    bool writeBlockValue(int slot, int channel, int total, float value, int table);
    bool readBlockValue(int slot, int channel, int total, float *value, int table);
    bool setBlockWatchdog(int slot, int enable, int timeout, int mode);
    bool getBlockWatchdog(int slot, int *enable, uint32_t *timeout, int *mode);
    bool blockCommand(int slot, uint16_t code);
    // A transaction the connection could not complete: the exception mapped
    // back to the refusal it answers (`badValue` for a value or settings the
    // module refused), or the fault on the link.
    enum class Access { Read, Write };
    bool refuseBlockFailed(int slot, std::optional<int> channel, Access access,
                           const std::string &badValue = {});

    Profile profile_;
    std::unique_ptr<ModbusConnection> connection_;
    std::optional<std::vector<uint16_t>> moduleList_; // a coupler's, once read
    // The slot whose module was seen last, and the unit of its values.
    int lastSlot_ = -1;
    std::string lastUnit_;
};

// The raw count nearest a value, in whole steps, and the value a raw count
// stands for; nothing for a value outside the range (it is never clamped) or
// a count outside the range's counts.
std::optional<int> rawFor(const ProfileModule &module, const ProfileRange &range, float value);
std::optional<float> valueFor(const ProfileModule &module, const ProfileRange &range, int raw);
// A register's word as the module's raw count: int16 or uint16.
int rawOf(const ProfileModule &module, uint16_t word);

} // namespace rack
