// A link to modules over Modbus, TCP or RTU, that speak the rack's register
// map. Before it reads or writes a channel it reads the module's identity
// and refuses what the module itself would: a total that is not its channel
// count, a channel outside it, a value outside its range or not a number.
#pragma once

#include "link.h"
#include "modbus_connection.h"
#include "rack_layout.h"

#include <memory>
#include <optional>
#include <string>

namespace rack {

class ModbusLink final : public Link {
public:
    explicit ModbusLink(std::unique_ptr<ModbusConnection> connection)
        : connection_(std::move(connection)) {}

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

    ModbusConnection &connection() { return *connection_; }

private:
    // The module in the slot, read from its identity registers; nothing for
    // an empty slot, one outside the map, or no usable answer.
    std::optional<ModuleType> module(int slot);
    // As module(), and also checks the total and the channel.
    std::optional<ModuleType> channelModule(int slot, int channel, int total);
    bool writeValue(int slot, int channel, int total, float value, int table);
    bool readValue(int slot, int channel, int total, float *value, int table);
    bool command(int slot, uint16_t code);
    // A transaction the connection could not complete: the exception mapped
    // back to the refusal it answers (`badValue` for a value or settings the
    // module refused), or the fault on the link.
    enum class Access { Read, Write };
    bool refuseFailed(int slot, std::optional<int> channel, Access access,
                      const std::string &badValue = {});
    // An answer that came whole but holds what no module could: `what` it
    // held.
    bool refuseGarbled(const std::string &what);

    std::unique_ptr<ModbusConnection> connection_;
    // The module whose identity was read last, for the unit of its values.
    int lastSlot_ = -1;
    std::optional<ModuleType> lastModule_;
};

} // namespace rack
