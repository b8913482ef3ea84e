#include "register_values.h"

#include "tool_arguments.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>

namespace rack_tool {

namespace {

constexpr std::string_view kTypeNames[] = {"u16", "i16", "u32", "i32", "f32"};

// The registers of value bytes A B C D (or A B), in the order's sequence.
std::vector<uint16_t> wordsOf(const uint8_t *bytes, int count, const WordOrder &order) {
    // A 16-bit value's bytes are the first word's letters, whichever word
    // that names.
    std::string letters = order.name;
    if (count == 1 && letters[0] > 'B')
        letters = letters.substr(2) + letters.substr(0, 2);
    std::vector<uint16_t> words;
    for (int word = 0; word < count; ++word)
        words.push_back(static_cast<uint16_t>(bytes[letters[2 * word] - 'A'] << 8 |
                                              bytes[letters[2 * word + 1] - 'A']));
    return words;
}

void bytesOf(const uint16_t *words, int count, const WordOrder &order, uint8_t *bytes) {
    std::string letters = order.name;
    if (count == 1 && letters[0] > 'B')
        letters = letters.substr(2) + letters.substr(0, 2);
    for (int word = 0; word < count; ++word) {
        bytes[letters[2 * word] - 'A'] = static_cast<uint8_t>(words[word] >> 8);
        bytes[letters[2 * word + 1] - 'A'] = static_cast<uint8_t>(words[word]);
    }
}

std::optional<long long> integerValue(std::string_view text) {
    if (text.starts_with("0x") || text.starts_with("0X")) {
        unsigned long long value = 0;
        text.remove_prefix(2);
        auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value, 16);
        if (text.empty() || error != std::errc{} || end != text.data() + text.size() ||
            value > 0xFFFFFFFFull)
            return std::nullopt;
        return static_cast<long long>(value);
    }
    return wholeInteger(text);
}

} // namespace

std::optional<RegisterType> registerTypeNamed(std::string_view name) {
    for (size_t i = 0; i < std::size(kTypeNames); ++i)
        if (name == kTypeNames[i])
            return static_cast<RegisterType>(i);
    return std::nullopt;
}

std::string_view registerTypeName(RegisterType type) {
    return kTypeNames[static_cast<size_t>(type)];
}

int registersPerValue(RegisterType type) {
    return type == RegisterType::U16 || type == RegisterType::I16 ? 1 : 2;
}

std::optional<WordOrder> wordOrderNamed(std::string_view name) {
    for (std::string_view known : {"ABCD", "CDAB", "BADC", "DCBA"})
        if (name == known)
            return WordOrder{std::string(name)};
    return std::nullopt;
}

std::optional<std::vector<uint16_t>> encodeRegisterValue(std::string_view text, RegisterType type,
                                                         const WordOrder &order) {
    uint32_t bits = 0;
    if (type == RegisterType::F32) {
        std::optional<float> value = wholeFloat(text);
        if (!value)
            return std::nullopt;
        std::memcpy(&bits, &*value, sizeof bits);
    } else {
        std::optional<long long> value = integerValue(text);
        const bool hex = text.starts_with("0x") || text.starts_with("0X");
        // A hexadecimal value gives the bits, signed or not.
        const long long low = hex || type == RegisterType::U16 || type == RegisterType::U32 ? 0
                              : type == RegisterType::I16                                   ? -32768
                                                          : -2147483648LL;
        const long long high = type == RegisterType::U16           ? 65535
                               : type == RegisterType::I16 && !hex ? 32767
                               : type == RegisterType::I16         ? 65535
                               : type == RegisterType::I32 && !hex ? 2147483647LL
                                                                   : 4294967295LL;
        if (!value || *value < low || *value > high)
            return std::nullopt;
        bits = static_cast<uint32_t>(*value);
    }
    const int count = registersPerValue(type);
    uint8_t bytes[4];
    for (int i = 0; i < 2 * count; ++i)
        bytes[i] = static_cast<uint8_t>(bits >> (8 * (2 * count - 1 - i)));
    return wordsOf(bytes, count, order);
}

std::string decodeRegisterValue(const uint16_t *registers, RegisterType type,
                                const WordOrder &order) {
    const int count = registersPerValue(type);
    uint8_t bytes[4] = {};
    bytesOf(registers, count, order, bytes);
    uint32_t bits = 0;
    for (int i = 0; i < 2 * count; ++i)
        bits = bits << 8 | bytes[i];
    switch (type) {
    case RegisterType::U16:
    case RegisterType::U32:
        return std::to_string(bits);
    case RegisterType::I16:
        return std::to_string(static_cast<int16_t>(bits));
    case RegisterType::I32:
        return std::to_string(static_cast<int32_t>(bits));
    case RegisterType::F32:
        break;
    }
    float value;
    std::memcpy(&value, &bits, sizeof value);
    if (std::isnan(value))
        return "nan";
    if (std::isinf(value))
        return value > 0 ? "inf" : "-inf";
    char text[32];
    std::snprintf(text, sizeof text, "%.9g", static_cast<double>(value));
    // The shortest of the digits that read back as the same float.
    for (int digits = 1; digits < 9; ++digits) {
        char shorter[32];
        std::snprintf(shorter, sizeof shorter, "%.*g", digits, static_cast<double>(value));
        if (std::strtof(shorter, nullptr) == value)
            return shorter;
    }
    return text;
}

std::optional<RegisterAddress> parseRegisterAddress(std::string_view text) {
    RegisterAddress parsed;
    if (text.starts_with("0x") || text.starts_with("0X")) {
        std::optional<long long> value = integerValue(text);
        if (!value || *value > 65535)
            return std::nullopt;
        parsed.address = static_cast<int>(*value);
        return parsed;
    }
    if (text.empty() || text.front() < '0' || text.front() > '9')
        return std::nullopt;
    std::optional<long long> value = wholeInteger(text);
    if (!value)
        return std::nullopt;
    const bool reference =
        (text.size() == 5 || text.size() == 6) && (text.front() == '3' || text.front() == '4');
    if (!reference) {
        if (*value > 65535)
            return std::nullopt;
        parsed.address = static_cast<int>(*value);
        return parsed;
    }
    const long long base = text.size() == 5 ? 10000 : 100000;
    const long long offset = *value - (text.front() - '0') * base;
    if (offset < 1 || offset > 65536)
        return std::nullopt;
    parsed.address = static_cast<int>(offset - 1);
    parsed.reference = static_cast<int>(*value);
    parsed.table = text.front() == '4' ? RegisterTable::Holding : RegisterTable::Input;
    return parsed;
}

long referenceNumber(RegisterTable table, int address) {
    const long digit = table == RegisterTable::Holding ? 4 : 3;
    return address < 9999 ? digit * 10000 + address + 1 : digit * 100000 + address + 1;
}

} // namespace rack_tool
