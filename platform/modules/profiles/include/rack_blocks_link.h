// The profile link for slots of kind rack-blocks, as Trelvik's own map has
// them (docs/modbus-map.md; the profile says where in each block what lies).
// Before it reads or writes a channel it reads the module's identity and
// refuses what the module itself would: a total that is not its channel
// count, a channel outside it, a value outside its range or not a number.
#pragma once

#include "profile_link.h"
#include "rack_layout.h"

#include <optional>

namespace rack {

class RackBlocksLink final : public ProfileLink {
public:
    RackBlocksLink(Profile profile, std::unique_ptr<ModbusConnection> connection)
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
    bool inMap(int slot) const;
    // The address of an offset in the slot's block.
    int address(int slot, int offset) const;
    // Whether neither of the first two slots below `slot` holds a module, or
    // the map has none there.
    bool noModuleBelow(int slot);
    // The module in the slot, read from its identity registers; nothing for
    // an empty slot, one outside the map, or no usable answer.
    std::optional<ModuleType> module(int slot);
    // As module(), and also checks the total and the channel.
    std::optional<ModuleType> channel(int slot, int channel, int total);
    bool writeValue(int slot, int channel, int total, float value, int table);
    bool readValue(int slot, int channel, int total, float *value, int table);
    bool command(int slot, uint16_t code);
    // A transaction the connection could not complete: the exception mapped
    // back to the refusal it answers (`badValue` for a value or settings the
    // module refused), or the fault on the link.
    enum class Access { Read, Write };
    bool refuseBlockFailed(int slot, std::optional<int> channel, Access access,
                           const std::string &badValue = {});
};

} // namespace rack
