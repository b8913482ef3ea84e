#include "rack_blocks_link.h"

#include "rack_memory.h"
#include "refusal.h"
#include "register_map.h"

namespace rack {

namespace map = modbus_map;

bool RackBlocksLink::inMap(int slot) const {
    return slot >= profile_.firstSlot && slot <= profile_.lastSlot;
}

int RackBlocksLink::address(int slot, int offset) const {
    return slot * profile_.blocks.stride + offset;
}

bool RackBlocksLink::refuseBlockFailed(int slot, std::optional<int> channel, Access access,
                                       const std::string &badValue) {
    switch (connection_->lastException()) {
    case map::kIllegalFunction:
        // What the module refuses in its safe state is a write.
        if (access == Access::Read)
            break;
        return refuse(refusal::inSafeState(slot));
    case map::kIllegalDataAddress:
        // A channel's address is asked for only once the module's identity
        // has placed the channel inside it: refusing it contradicts that.
        if (channel)
            break;
        // An empty slot or one past the device's last: the identity tells.
        if (!module(slot))
            return false;
        break;
    case map::kServerDeviceFailure:
        // A stored value or setting the module could not read for the moment,
        // or a change it could not store.
        return refuse(
            (access == Access::Read ? refusal::memoryNotRead(0) : refusal::memoryNotStored(0)) +
            " by the module in slot " + std::to_string(slot));
    default:
        break;
    }
    return refuseFailed(badValue);
}

bool RackBlocksLink::noModuleBelow(int slot) {
    // The first two slots only: a rack's modules start there, and a device
    // that answers every identity read as an empty slot must not cost a
    // request for each slot below one asked past its last.
    constexpr int kSlotsLookedAt = 2;
    const int first = profile_.firstSlot;
    for (int below = first; below < slot && below < first + kSlotsLookedAt; ++below) {
        uint16_t identity[map::kIdentityCount];
        if (!connection_->read(address(below, profile_.blocks.identity), map::kIdentityCount,
                               identity))
            return connection_->lastException() == map::kIllegalDataAddress;
        if (map::decodeIdentity(identity))
            return false;
    }
    return true;
}

std::optional<ModuleType> RackBlocksLink::module(int slot) {
    if (!inMap(slot)) {
        refuse(refusal::slotOutsideRack(slot, std::nullopt));
        return std::nullopt;
    }
    uint16_t identity[map::kIdentityCount];
    if (!connection_->read(address(slot, profile_.blocks.identity), map::kIdentityCount,
                           identity)) {
        // A slot past the device's last is not in its map; a device with no
        // module below it either may speak another map altogether.
        if (connection_->lastException() == map::kIllegalDataAddress)
            refuse(refusal::slotOutsideRack(slot, std::nullopt) +
                   (noModuleBelow(slot) ? refusal::notTheRackMap(name()) : ""));
        else
            refuseBlockFailed(slot, std::nullopt, Access::Read);
        return std::nullopt;
    }
    std::optional<ModuleType> found = map::decodeIdentity(identity);
    sawModule(slot, found ? std::string(found->unit) : std::string());
    if (!found) {
        // Identity words no module has are never taken for an empty slot.
        std::string unreadable = map::unreadableIdentity(identity);
        refuse(unreadable.empty() ? refusal::emptySlot(slot)
                                  : refusal::unreadableIdentity(slot, unreadable));
    }
    return found;
}

std::optional<ModuleType> RackBlocksLink::channel(int slot, int channel, int total) {
    std::optional<ModuleType> found = module(slot);
    if (!found)
        return std::nullopt;
    if (total != found->channels) {
        refuse(refusal::wrongChannelCount(slot, *found, total));
        return std::nullopt;
    }
    if (channel < 0 || channel >= total) {
        refuse(refusal::channelOutside(channel, total));
        return std::nullopt;
    }
    return found;
}

bool RackBlocksLink::writeValue(int slot, int channel, int total, float value, int table) {
    std::optional<ModuleType> found = this->channel(slot, channel, total);
    if (!found)
        return false;
    if (!found->accepts(value))
        return refuse(refusal::valueOutside(value, *found));
    uint16_t registers[2];
    map::encodeFloat(value, registers);
    return connection_->write(address(slot, table) + 2 * channel, 2, registers,
                              ModbusConnection::Repeat::Once) ||
           refuseBlockFailed(slot, channel, Access::Write, refusal::valueOutside(value, *found));
}

bool RackBlocksLink::readValue(int slot, int channel, int total, float *value, int table) {
    std::optional<ModuleType> found = this->channel(slot, channel, total);
    if (!found)
        return false;
    if (!value)
        return refuse(refusal::noPlaceForResult());
    uint16_t registers[2];
    if (!connection_->read(address(slot, table) + 2 * channel, 2, registers))
        return refuseBlockFailed(slot, channel, Access::Read);
    // What no module of this type can hold is a garbled answer, not a value.
    float answered = map::decodeFloat(registers);
    if (!found->accepts(answered))
        return refuseGarbled(refusal::valueOutside(answered, *found));
    *value = answered;
    return true;
}

bool RackBlocksLink::writeOutput(int slot, int channel, int total, float value) {
    return writeValue(slot, channel, total, value, profile_.blocks.outputs);
}

bool RackBlocksLink::readOutput(int slot, int channel, int total, float *value) {
    return readValue(slot, channel, total, value, profile_.blocks.outputs);
}

bool RackBlocksLink::writePowerOnValue(int slot, int channel, int total, float value) {
    return writeValue(slot, channel, total, value, profile_.blocks.powerOn);
}

bool RackBlocksLink::readPowerOnValue(int slot, int channel, int total, float *value) {
    return readValue(slot, channel, total, value, profile_.blocks.powerOn);
}

bool RackBlocksLink::writeSafeValue(int slot, int channel, int total, float value) {
    return writeValue(slot, channel, total, value, profile_.blocks.safe);
}

bool RackBlocksLink::readSafeValue(int slot, int channel, int total, float *value) {
    return readValue(slot, channel, total, value, profile_.blocks.safe);
}

bool RackBlocksLink::setWatchdogConfig(int slot, int enable, int timeout, int mode) {
    // Each setting is one register.
    static_assert(kMaxWatchdogTimeout <= 0xFFFF);
    if (!inMap(slot))
        return refuse(refusal::slotOutsideRack(slot, std::nullopt));
    if (!isValidWatchdogConfig({enable, timeout, mode}))
        return refuse(refusal::badWatchdogConfig(enable, timeout, mode));
    const uint16_t registers[map::kWatchdogCount] = {
        static_cast<uint16_t>(enable), static_cast<uint16_t>(timeout), static_cast<uint16_t>(mode)};
    return connection_->write(address(slot, profile_.blocks.watchdog), map::kWatchdogCount,
                              registers, ModbusConnection::Repeat::Once) ||
           refuseBlockFailed(slot, std::nullopt, Access::Write,
                             refusal::badWatchdogConfig(enable, timeout, mode));
}

bool RackBlocksLink::getWatchdogConfig(int slot, int *enable, uint32_t *timeout, int *mode) {
    if (!inMap(slot))
        return refuse(refusal::slotOutsideRack(slot, std::nullopt));
    if (!enable || !timeout || !mode)
        return refuse(refusal::noPlaceForResult());
    uint16_t registers[map::kWatchdogCount];
    if (!connection_->read(address(slot, profile_.blocks.watchdog), map::kWatchdogCount, registers))
        return refuseBlockFailed(slot, std::nullopt, Access::Read);
    if (!isValidWatchdogConfig({registers[0], registers[1], registers[2]}))
        return refuseGarbled(refusal::badWatchdogConfig(registers[0], registers[1], registers[2]));
    *enable = registers[0];
    *timeout = registers[1];
    *mode = registers[2];
    return true;
}

bool RackBlocksLink::command(int slot, uint16_t code) {
    if (!inMap(slot))
        return refuse(refusal::slotOutsideRack(slot, std::nullopt));
    return connection_->write(address(slot, profile_.blocks.command), 1, &code,
                              ModbusConnection::Repeat::Never) ||
           refuseBlockFailed(slot, std::nullopt, Access::Write);
}

bool RackBlocksLink::resetWatchdog(int slot) {
    return command(slot, profile_.blocks.reset);
}

bool RackBlocksLink::refreshWatchdog(int slot) {
    return command(slot, profile_.blocks.refresh);
}

} // namespace rack
