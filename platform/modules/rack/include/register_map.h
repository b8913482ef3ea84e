// The Modbus register map that the library speaks and trelvik-rack serves;
// docs/modbus-map.md is its description for anyone with a Modbus master.
// The rack is one Modbus device (unit kUnit); each slot is a block of
// holding registers kSlotStride wide, at the same offsets in every block.
#pragma once

#include "rack_layout.h"

#include <cstdint>
#include <optional>
#include <span>
#include <string>

namespace rack::modbus_map {

inline constexpr int kUnit = 1;
inline constexpr int kSlotStride = 1000;
// The highest slot whose block fits the 16-bit address space.
inline constexpr int kMaxSlot = 64;
inline constexpr int kMaxChannels = 100;

// Offsets inside a slot's block.
enum Offset : int {
    kKind = 0,      // ModuleKind; read-only
    kChannels = 1,  // channel count; read-only
    kRangeLow = 2,  // float; read-only
    kRangeHigh = 4, // float; read-only
    kIdentityCount = 6,
    kWatchdogEnable = 10,
    kWatchdogTimeout = 11, // tenths of a second
    kWatchdogMode = 12,
    kWatchdogCount = 3,
    kSafeState = 13,        // 1 while in the safe state; read-only
    kWatchdogTimeLeft = 14, // tenths of a second until expiry, 0 when not counting; read-only
    kStatusCount = 2,
    kCommand = 20, // write-only: kRefresh or kReset
    kOutputs = 100,
    kPowerOnValues = 300,
    kSafeValues = 500,
    kBlockEnd = 700,
};

enum Command : uint16_t { kRefresh = 1, kReset = 2 };

enum ModuleKind : uint16_t { kEmpty = 0, kVoltageOutput = 1, kCurrentOutput = 2 };

// The Modbus exception that answers each refusal.
enum Exception : int {
    kIllegalFunction = 0x01,     // function not served, or outputs written in the safe state
    kIllegalDataAddress = 0x02,  // empty slot, channel outside the module, register not in the map
    kIllegalDataValue = 0x03,    // value outside the range, not a number, or settings refused
    kServerDeviceFailure = 0x04, // the module's memory could not be stored
    kGatewayTargetFailed = 0x0B, // a unit identifier other than kUnit (TCP)
};

inline constexpr int blockBase(int slot) {
    return slot * kSlotStride;
}
inline constexpr int floatAddress(int slot, Offset table, int channel) {
    return blockBase(slot) + table + 2 * channel;
}

// A float in two registers, the high-order word first (word order ABCD).
void encodeFloat(float value, uint16_t *registers);
float decodeFloat(const uint16_t *registers);

ModuleKind kindOf(const ModuleType &type);

// A module as its identity registers describe it; nothing for an empty slot
// or identity words no module of this map could have (an unknown kind, no
// or too many channels, a range that is not finite or upside down).
std::optional<ModuleType> decodeIdentity(std::span<const uint16_t> registers);
// What makes identity words unreadable ("kind 7", "65535 channels", "a
// range of nan to 10"); empty for an empty slot (kind 0) or a module
// decodeIdentity() reads.
std::string unreadableIdentity(std::span<const uint16_t> registers);
void encodeIdentity(const std::optional<ModuleType> &type, uint16_t *registers);

} // namespace rack::modbus_map
