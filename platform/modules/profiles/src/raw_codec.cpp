#include "raw_codec.h"

#include <algorithm>
#include <bit>
#include <charconv>
#include <cmath>
#include <limits>

namespace rack {

namespace {

// Either 16-bit count: a negative one in two's complement, -1 as 0xFFFF.
void encodeWord(double raw, uint16_t *words) {
    words[0] = static_cast<uint16_t>(static_cast<int64_t>(raw));
}

double decodeUint16(const uint16_t *words) {
    return words[0];
}

double decodeInt16(const uint16_t *words) {
    return static_cast<int16_t>(words[0]);
}

void splitLong(uint32_t bits, uint16_t *words) {
    words[0] = static_cast<uint16_t>(bits >> 16);
    words[1] = static_cast<uint16_t>(bits);
}

uint32_t joinLong(const uint16_t *words) {
    return uint32_t{words[0]} << 16 | words[1];
}

// Either 32-bit count, as the 16-bit ones.
void encodeLong(double raw, uint16_t *words) {
    splitLong(static_cast<uint32_t>(static_cast<int64_t>(raw)), words);
}

double decodeUint32(const uint16_t *words) {
    return joinLong(words);
}

double decodeInt32(const uint16_t *words) {
    return static_cast<int32_t>(joinLong(words));
}

void encodeFloat(double raw, uint16_t *words) {
    splitLong(std::bit_cast<uint32_t>(static_cast<float>(raw)), words);
}

double decodeFloat(const uint16_t *words) {
    return std::bit_cast<float>(joinLong(words));
}

constexpr double kFloatMax = std::numeric_limits<float>::max();

// In RawEncoding's order.
constexpr RawFormat kFormats[] = {
    {RawEncoding::Uint16, "uint16", 1, 0, 65535, true, encodeWord, decodeUint16},
    {RawEncoding::Int16, "int16", 1, -32768, 32767, true, encodeWord, decodeInt16},
    {RawEncoding::Uint32, "uint32", 2, 0, 4294967295.0, true, encodeLong, decodeUint32},
    {RawEncoding::Int32, "int32", 2, -2147483648.0, 2147483647.0, true, encodeLong, decodeInt32},
    {RawEncoding::Float32, "float32", 2, -kFloatMax, kFloatMax, false, encodeFloat, decodeFloat},
};

constexpr std::string_view kWordOrders[] = {"ABCD", "CDAB", "BADC", "DCBA"};

uint16_t swapBytes(uint16_t word) {
    return static_cast<uint16_t>(word << 8 | word >> 8);
}

// From high word first to the module's order and back: each order is its own
// inverse.
void reorder(const ProfileModule &module, uint16_t *words) {
    if (rawFormat(module.raw).words != 2)
        return;
    if (module.wordOrder == WordOrder::CDAB || module.wordOrder == WordOrder::DCBA)
        std::swap(words[0], words[1]);
    if (module.wordOrder == WordOrder::BADC || module.wordOrder == WordOrder::DCBA) {
        words[0] = swapBytes(words[0]);
        words[1] = swapBytes(words[1]);
    }
}

} // namespace

std::span<const RawFormat> rawFormats() {
    return kFormats;
}

std::span<const std::string_view> wordOrderNames() {
    return kWordOrders;
}

const RawFormat &rawFormat(RawEncoding encoding) {
    return kFormats[static_cast<size_t>(encoding)];
}

const RawFormat *rawFormatNamed(std::string_view name) {
    for (const RawFormat &format : kFormats)
        if (format.name == name)
            return &format;
    return nullptr;
}

std::optional<double> rawFor(const ProfileModule &module, const ProfileRange &range, float value) {
    if (!(value >= range.low && value <= range.high))
        return std::nullopt;
    const double exact = range.rawLow + (double{value} - range.low) /
                                            (double{range.high} - range.low) *
                                            (range.rawHigh - range.rawLow);
    const double lowest = std::min(range.rawLow, range.rawHigh);
    const double highest = std::max(range.rawLow, range.rawHigh);
    // A float goes on the wire as the float nearest, inside the ends, which
    // the reader keeps as floats.
    if (!rawFormat(module.raw).whole)
        return double{static_cast<float>(std::clamp(exact, lowest, highest))};
    double raw = std::round(exact / module.step) * module.step;
    // An end that is no whole step (0x7FFF in steps of 8) is reached by the
    // step inside it.
    while (raw > highest)
        raw -= module.step;
    while (raw < lowest)
        raw += module.step;
    return raw;
}

std::optional<float> valueFor(const ProfileModule &, const ProfileRange &range, double raw) {
    if (!holdsRaw(range, raw))
        return std::nullopt;
    const double value = range.low + (raw - range.rawLow) / (range.rawHigh - range.rawLow) *
                                         (double{range.high} - range.low);
    return static_cast<float>(value);
}

void wordsOf(const ProfileModule &module, double raw, uint16_t *words) {
    rawFormat(module.raw).encode(raw, words);
    reorder(module, words);
}

double rawOf(const ProfileModule &module, const uint16_t *words) {
    uint16_t ordered[kMaxRawWords] = {};
    std::copy_n(words, rawFormat(module.raw).words, ordered);
    reorder(module, ordered);
    return rawFormat(module.raw).decode(ordered);
}

int storedWord(const ProfileModule &module, int channel) {
    return channel * rawFormat(module.raw).words;
}

int valueWord(const ProfileModule &module, int channel) {
    const int control = module.controlWord ? 1 : 0;
    return channel * (control + rawFormat(module.raw).words) + control;
}

int imageWords(const ProfileModule &module) {
    return module.channels * ((module.controlWord ? 1 : 0) + rawFormat(module.raw).words);
}

bool holdsRaw(const ProfileRange &range, double raw) {
    return raw >= std::min(range.rawLow, range.rawHigh) &&
           raw <= std::max(range.rawLow, range.rawHigh);
}

std::string rawText(double raw) {
    char text[32];
    auto [end, error] = std::to_chars(text, text + sizeof text, raw);
    return error == std::errc{} ? std::string(text, end) : std::string("?");
}

} // namespace rack
