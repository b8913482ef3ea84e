// What a run of Modbus registers holds as values of one type, in one of the
// four word and byte orders, and the addresses a technician writes: protocol
// addresses from 0, or 4xxxx/3xxxx reference numbers from 1.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace rack_tool {

enum class RegisterType { U16, I16, U32, I32, F32 };

// "u16", "i16", "u32", "i32", "f32".
std::optional<RegisterType> registerTypeNamed(std::string_view name);
std::string_view registerTypeName(RegisterType type);
// 1 or 2.
int registersPerValue(RegisterType type);

// The value's bytes A B C D, most significant first, as the registers carry
// them: "ABCD" (high word first, the protocol's own order), "CDAB" (low
// word first), "BADC" and "DCBA" (the bytes of each word swapped). A 16-bit
// value is A B: BADC and DCBA swap its bytes, CDAB leaves it.
struct WordOrder {
    std::string name;
};
std::optional<WordOrder> wordOrderNamed(std::string_view name);

// The registers of one value, and the value of registers; nothing for a
// text that is not a value of the type.
std::optional<std::vector<uint16_t>> encodeRegisterValue(std::string_view text, RegisterType type,
                                                         const WordOrder &order);
// Shown in full: an integer as it is, a float with the digits that read
// back as the same float.
std::string decodeRegisterValue(const uint16_t *registers, RegisterType type,
                                const WordOrder &order);

// Which table an address lies in.
enum class RegisterTable { Holding, Input };

struct RegisterAddress {
    int address = 0;                    // the protocol address, from 0
    std::optional<int> reference;       // the reference number written, when one was
    std::optional<RegisterTable> table; // the table a reference number names
};

// Decimal or hexadecimal (0x...) protocol addresses 0 to 65535; a decimal of
// five digits 40001-49999 or 30001-39999, or six 400001-465536 or
// 300001-365536, is a reference number: 40001 is holding register 0.
std::optional<RegisterAddress> parseRegisterAddress(std::string_view text);

// The reference number of a protocol address: 40001 for holding register 0,
// six digits beyond 9998.
long referenceNumber(RegisterTable table, int address);

} // namespace rack_tool
