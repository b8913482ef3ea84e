#include "register_map.h"

#include <bit>
#include <cmath>
#include <cstdio>

namespace rack::modbus_map {

void encodeFloat(float value, uint16_t *registers) {
    uint32_t bits = std::bit_cast<uint32_t>(value);
    registers[0] = static_cast<uint16_t>(bits >> 16);
    registers[1] = static_cast<uint16_t>(bits & 0xFFFF);
}

float decodeFloat(const uint16_t *registers) {
    // -0.0 from a device is the value 0, and shown as 0 (+ 0.0f makes it so).
    return std::bit_cast<float>(static_cast<uint32_t>(registers[0]) << 16 | registers[1]) + 0.0f;
}

ModuleKind kindOf(const ModuleType &type) {
    return type.unit == "mA" ? kCurrentOutput : kVoltageOutput;
}

std::optional<ModuleType> decodeIdentity(std::span<const uint16_t> registers) {
    if (registers.size() < kIdentityCount)
        return std::nullopt;
    ModuleType type{};
    switch (registers[kKind]) {
    case kVoltageOutput:
        type.name = "AO voltage";
        type.unit = "V";
        break;
    case kCurrentOutput:
        type.name = "AO current";
        type.unit = "mA";
        break;
    default:
        return std::nullopt;
    }
    type.channels = registers[kChannels];
    type.low = decodeFloat(&registers[kRangeLow]);
    type.high = decodeFloat(&registers[kRangeHigh]);
    if (type.channels < 1 || type.channels > kMaxChannels || !std::isfinite(type.low) ||
        !std::isfinite(type.high) || type.low > type.high)
        return std::nullopt;
    return type;
}

std::string unreadableIdentity(std::span<const uint16_t> registers) {
    if (registers.size() < kIdentityCount)
        return "only " + std::to_string(registers.size()) + " identity words";
    if (registers[kKind] == kEmpty || decodeIdentity(registers))
        return "";
    if (registers[kKind] != kVoltageOutput && registers[kKind] != kCurrentOutput)
        return "kind " + std::to_string(registers[kKind]);
    if (registers[kChannels] < 1 || registers[kChannels] > kMaxChannels)
        return std::to_string(registers[kChannels]) + " channels";
    char range[64];
    std::snprintf(range, sizeof range, "a range of %g to %g",
                  static_cast<double>(decodeFloat(&registers[kRangeLow])),
                  static_cast<double>(decodeFloat(&registers[kRangeHigh])));
    return range;
}

void encodeIdentity(const std::optional<ModuleType> &type, uint16_t *registers) {
    for (int i = 0; i < kIdentityCount; ++i)
        registers[i] = 0;
    if (!type)
        return;
    registers[kKind] = kindOf(*type);
    registers[kChannels] = static_cast<uint16_t>(type->channels);
    encodeFloat(type->low, &registers[kRangeLow]);
    encodeFloat(type->high, &registers[kRangeHigh]);
}

} // namespace rack::modbus_map
