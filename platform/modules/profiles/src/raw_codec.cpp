#include "raw_codec.h"

#include <algorithm>
#include <charconv>
#include <cmath>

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

// In RawEncoding's order.
constexpr RawFormat kFormats[] = {
    {RawEncoding::Uint16, "uint16", 1, 0, 65535, encodeWord, decodeUint16},
    {RawEncoding::Int16, "int16", 1, -32768, 32767, encodeWord, decodeInt16},
};

} // namespace

std::span<const RawFormat> rawFormats() {
    return kFormats;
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
}

double rawOf(const ProfileModule &module, const uint16_t *words) {
    return rawFormat(module.raw).decode(words);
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
