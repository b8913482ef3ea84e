#include "modbus_link.h"

#include "rack_memory.h"
#include "register_map.h"

namespace rack {

namespace map = modbus_map;

namespace {

bool slotInMap(int slot) {
    return slot >= 0 && slot <= map::kMaxSlot;
}

} // namespace

std::optional<ModuleType> ModbusLink::module(int slot) {
    if (!slotInMap(slot))
        return std::nullopt;
    uint16_t identity[map::kIdentityCount];
    if (!connection_->read(map::blockBase(slot) + map::kKind, map::kIdentityCount, identity))
        return std::nullopt;
    return map::decodeIdentity(identity);
}

std::optional<ModuleType> ModbusLink::channelModule(int slot, int channel, int total) {
    std::optional<ModuleType> found = module(slot);
    if (!found || total != found->channels || channel < 0 || channel >= total)
        return std::nullopt;
    return found;
}

bool ModbusLink::writeValue(int slot, int channel, int total, float value, int table) {
    std::optional<ModuleType> found = channelModule(slot, channel, total);
    if (!found || !found->accepts(value))
        return false;
    uint16_t registers[2];
    map::encodeFloat(value, registers);
    return connection_->write(map::blockBase(slot) + table + 2 * channel, 2, registers,
                              ModbusConnection::Repeat::Once);
}

bool ModbusLink::readValue(int slot, int channel, int total, float *value, int table) {
    if (!value || !channelModule(slot, channel, total))
        return false;
    uint16_t registers[2];
    if (!connection_->read(map::blockBase(slot) + table + 2 * channel, 2, registers))
        return false;
    *value = map::decodeFloat(registers);
    return true;
}

bool ModbusLink::writeOutput(int slot, int channel, int total, float value) {
    return writeValue(slot, channel, total, value, map::kOutputs);
}

bool ModbusLink::readOutput(int slot, int channel, int total, float *value) {
    return readValue(slot, channel, total, value, map::kOutputs);
}

bool ModbusLink::writePowerOnValue(int slot, int channel, int total, float value) {
    return writeValue(slot, channel, total, value, map::kPowerOnValues);
}

bool ModbusLink::readPowerOnValue(int slot, int channel, int total, float *value) {
    return readValue(slot, channel, total, value, map::kPowerOnValues);
}

bool ModbusLink::writeSafeValue(int slot, int channel, int total, float value) {
    return writeValue(slot, channel, total, value, map::kSafeValues);
}

bool ModbusLink::readSafeValue(int slot, int channel, int total, float *value) {
    return readValue(slot, channel, total, value, map::kSafeValues);
}

bool ModbusLink::setWatchdogConfig(int slot, int enable, int timeout, int mode) {
    // Each setting is one register.
    if (!slotInMap(slot) || !isValidWatchdogConfig({enable, timeout, mode}) || timeout < 0 ||
        timeout > 0xFFFF)
        return false;
    const uint16_t registers[map::kWatchdogCount] = {
        static_cast<uint16_t>(enable), static_cast<uint16_t>(timeout), static_cast<uint16_t>(mode)};
    return connection_->write(map::blockBase(slot) + map::kWatchdogEnable, map::kWatchdogCount,
                              registers, ModbusConnection::Repeat::Once);
}

bool ModbusLink::getWatchdogConfig(int slot, int *enable, uint32_t *timeout, int *mode) {
    if (!enable || !timeout || !mode || !slotInMap(slot))
        return false;
    uint16_t registers[map::kWatchdogCount];
    if (!connection_->read(map::blockBase(slot) + map::kWatchdogEnable, map::kWatchdogCount,
                           registers))
        return false;
    *enable = registers[0];
    *timeout = registers[1];
    *mode = registers[2];
    return true;
}

bool ModbusLink::command(int slot, uint16_t code) {
    if (!slotInMap(slot))
        return false;
    return connection_->write(map::blockBase(slot) + map::kCommand, 1, &code,
                              ModbusConnection::Repeat::Never);
}

bool ModbusLink::resetWatchdog(int slot) {
    return command(slot, map::kReset);
}

bool ModbusLink::refreshWatchdog(int slot) {
    return command(slot, map::kRefresh);
}

} // namespace rack
