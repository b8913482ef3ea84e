#include "rack_server.h"

#include "modbus_request.h"

#include <algorithm>

namespace rack {

namespace map = modbus_map;

namespace {

// The three tables of floats, each two registers per channel.
constexpr int kTableWidth = 2 * map::kMaxChannels;

} // namespace

struct RackServer::Place {
    int slot;
    int offset;               // inside the slot's block
    const ModuleType *module; // null for an empty slot
    int table = 0;            // for a float: kOutputs, kPowerOnValues or kSafeValues
    int channel = 0;
    bool highWord = false;
};

int RackServer::refuse(int exception, std::string_view why) {
    lastRefusal_ = why;
    return exception;
}

int RackServer::answer(int unit, const uint8_t *pdu, size_t length) {
    lastRefusal_ = {};
    if (unit != map::kUnit)
        return refuse(map::kGatewayTargetFailed, "no such unit");
    ModbusRequest request;
    if (int refused = decodeModbusRequest(pdu, length, request, lastRefusal_))
        return refused;
    if (request.function == ModbusRequest::kReadHoldingRegisters)
        return readRegisters(request.address, request.count);
    return writeRegisters(request.address, request.values, request.count);
}

int RackServer::readRegister(const Place &place, uint16_t &value) {
    const int offset = place.offset;
    if (offset < map::kIdentityCount) {
        uint16_t identity[map::kIdentityCount];
        map::encodeIdentity(place.module ? std::optional(*place.module) : std::nullopt, identity);
        value = identity[offset];
        return kApplied;
    }
    if (!place.module)
        return refuse(map::kIllegalDataAddress, "empty slot");
    if (offset >= map::kWatchdogEnable && offset < map::kWatchdogEnable + map::kWatchdogCount) {
        int enable = 0, mode = 0;
        uint32_t timeout = 0;
        if (!rack_.getWatchdogConfig(place.slot, &enable, &timeout, &mode))
            return refuse(map::kServerDeviceFailure, "memory not read");
        const uint16_t settings[] = {static_cast<uint16_t>(enable),
                                     static_cast<uint16_t>(std::min<uint32_t>(timeout, 0xFFFF)),
                                     static_cast<uint16_t>(mode)};
        value = settings[offset - map::kWatchdogEnable];
        return kApplied;
    }
    if (offset == map::kSafeState || offset == map::kWatchdogTimeLeft) {
        bool safeState = false;
        std::optional<Clock::duration> timeLeft;
        rack_.watchdogState(place.slot, &safeState, &timeLeft);
        if (offset == map::kSafeState) {
            value = safeState ? 1 : 0;
        } else {
            // Rounded up: 0 only once it has run out.
            using Tenths = std::chrono::duration<int64_t, std::deci>;
            int64_t tenths = timeLeft ? std::chrono::ceil<Tenths>(*timeLeft).count() : 0;
            value = static_cast<uint16_t>(std::clamp<int64_t>(tenths, 0, 0xFFFF));
        }
        return kApplied;
    }
    if (offset < map::kOutputs) {
        value = 0; // reserved, and the write-only command register
        return kApplied;
    }
    float number = 0.0f;
    const int total = place.module->channels;
    // Only the stored values can fail: the module's memory may not be
    // readable for the moment.
    if (place.table == map::kOutputs)
        rack_.readOutput(place.slot, place.channel, total, &number);
    else if (place.table == map::kPowerOnValues
                 ? !rack_.readPowerOnValue(place.slot, place.channel, total, &number)
                 : !rack_.readSafeValue(place.slot, place.channel, total, &number))
        return refuse(map::kServerDeviceFailure, "memory not read");
    uint16_t halves[2];
    map::encodeFloat(number, halves);
    value = halves[place.highWord ? 0 : 1];
    return kApplied;
}

int RackServer::readRegisters(int address, int count) {
    // A float's two words, and the watchdog's settings, from one reading of
    // the memory.
    Rack::ReadBatch batch(rack_);
    for (int at = address; at < address + count; ++at) {
        int slot = at / map::kSlotStride;
        Place place{slot, at % map::kSlotStride, nullptr};
        if (slot >= kSlotCount || at > 0xFFFF)
            return refuse(map::kIllegalDataAddress, "slot outside the rack");
        place.module = layout_[slot] ? &*layout_[slot] : nullptr;
        if (place.offset >= map::kOutputs) {
            if (place.offset >= map::kBlockEnd)
                return refuse(map::kIllegalDataAddress, "register not in the map");
            if (!place.module)
                return refuse(map::kIllegalDataAddress, "empty slot");
            int inTable = (place.offset - map::kOutputs) % kTableWidth;
            place.table = place.offset - inTable;
            place.channel = inTable / 2;
            place.highWord = inTable % 2 == 0;
            if (place.channel >= place.module->channels)
                return refuse(map::kIllegalDataAddress, "channel outside the module");
        }
        if (int refused = readRegister(place, registers_[at]); refused != kApplied)
            return refused;
    }
    return kApplied;
}

int RackServer::writeRegisters(int address, const uint16_t *values, int count) {
    int slot = address / map::kSlotStride;
    int offset = address % map::kSlotStride;
    if (slot >= kSlotCount)
        return refuse(map::kIllegalDataAddress, "slot outside the rack");
    if (offset + count > map::kSlotStride)
        return refuse(map::kIllegalDataAddress, "write across two slots");
    if (!layout_[slot])
        return refuse(map::kIllegalDataAddress, "empty slot");
    if (offset >= map::kWatchdogEnable &&
        offset + count <= map::kWatchdogEnable + map::kWatchdogCount)
        return writeWatchdog(slot, offset - map::kWatchdogEnable, values, count);
    if (offset == map::kCommand && count == 1)
        return writeCommand(slot, values[0]);
    if (offset < map::kOutputs || offset >= map::kBlockEnd)
        return refuse(map::kIllegalDataAddress, "register not writable");

    int inTable = (offset - map::kOutputs) % kTableWidth;
    int table = offset - inTable;
    int channel = inTable / 2;
    // Floats are written whole, and a write stays inside one table.
    if (inTable % 2 != 0 || count % 2 != 0 || inTable + count > kTableWidth)
        return refuse(map::kIllegalDataAddress, "part of a value");
    if (channel + count / 2 > layout_[slot]->channels)
        return refuse(map::kIllegalDataAddress, "channel outside the module");
    if (table == map::kOutputs)
        return writeOutputs(slot, channel, values, count / 2);
    // Each stored value reaches the file before the next: one per request,
    // so that a request is stored whole or not at all.
    if (count != 2)
        return refuse(map::kIllegalDataAddress, "more than one stored value");
    return writeSetting(slot, channel, values, table);
}

int RackServer::writeWatchdog(int slot, int first, const uint16_t *values, int count) {
    int enable = 0, mode = 0;
    uint32_t timeout = 0;
    // The registers not written keep what the module holds.
    if (!rack_.getWatchdogConfig(slot, &enable, &timeout, &mode))
        return refuse(map::kServerDeviceFailure, "memory not read");
    int settings[map::kWatchdogCount] = {enable, static_cast<int>(timeout), mode};
    for (int i = 0; i < count; ++i)
        settings[first + i] = values[i];
    if (!isValidWatchdogConfig({settings[0], settings[1], settings[2]}))
        return refuse(map::kIllegalDataValue, "watchdog settings refused");
    if (!rack_.setWatchdogConfig(slot, settings[0], settings[1], settings[2]))
        return refuse(map::kServerDeviceFailure, "memory not stored");
    return kApplied;
}

int RackServer::writeCommand(int slot, uint16_t code) {
    if (code == map::kRefresh)
        return rack_.refreshWatchdog(slot) ? kApplied
                                           : refuse(map::kServerDeviceFailure, "refresh failed");
    if (code == map::kReset)
        return rack_.resetWatchdog(slot) ? kApplied
                                         : refuse(map::kServerDeviceFailure, "memory not stored");
    return refuse(map::kIllegalDataValue, "unknown command");
}

int RackServer::writeOutputs(int slot, int firstChannel, const uint16_t *values, int channels) {
    const ModuleType &module = *layout_[slot];
    for (int i = 0; i < channels; ++i) {
        if (!module.accepts(map::decodeFloat(values + 2 * i)))
            return refuse(map::kIllegalDataValue, "value outside the range");
    }
    bool safeState = false;
    std::optional<Clock::duration> timeLeft;
    if (!rack_.watchdogState(slot, &safeState, &timeLeft) || safeState)
        return refuse(map::kIllegalFunction, "outputs held in the safe state");
    // Nothing is left to refuse: the clock stands still during one request.
    for (int i = 0; i < channels; ++i)
        rack_.writeOutput(slot, firstChannel + i, module.channels,
                          map::decodeFloat(values + 2 * i));
    return kApplied;
}

int RackServer::writeSetting(int slot, int channel, const uint16_t *value, int table) {
    const ModuleType &module = *layout_[slot];
    float number = map::decodeFloat(value);
    if (!module.accepts(number))
        return refuse(map::kIllegalDataValue, "value outside the range");
    bool stored = table == map::kPowerOnValues
                      ? rack_.writePowerOnValue(slot, channel, module.channels, number)
                      : rack_.writeSafeValue(slot, channel, module.channels, number);
    return stored ? kApplied : refuse(map::kServerDeviceFailure, "memory not stored");
}

} // namespace rack
