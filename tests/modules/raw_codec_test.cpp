// The raw codec both the links and the imitations convert with: a value to
// its count at the module's resolution and its register words, and back,
// for each encoding; values outside the range and counts outside the
// range's counts refused.
#include "raw_codec.h"

#include <gtest/gtest.h>

#include <limits>
#include <optional>
#include <vector>

namespace {

rack::ProfileModule moduleOf(rack::RawEncoding raw, int step = 1,
                             rack::WordOrder order = rack::WordOrder::ABCD) {
    rack::ProfileModule module;
    module.name = "AO";
    module.raw = raw;
    module.step = step;
    module.wordOrder = order;
    return module;
}

rack::ProfileModule ordered(rack::RawEncoding raw, rack::WordOrder order) {
    return moduleOf(raw, 1, order);
}

rack::ProfileRange rangeOf(float low, float high, double rawLow, double rawHigh) {
    return {std::nullopt, low, high, "V", rawLow, rawHigh};
}

TEST(RawCodec, ValuesToWordsAndBack) {
    using enum rack::RawEncoding;
    const struct Case {
        const char *what;
        rack::ProfileModule module;
        rack::ProfileRange range;
        float value;
        std::vector<uint16_t> words; // none: refused
        float back;                  // the value the words read back as
    } cases[] = {
        {"uint16 low end", moduleOf(Uint16), rangeOf(0, 10, 0, 10000), 0.0f, {0x0000}, 0.0f},
        {"uint16 high end", moduleOf(Uint16), rangeOf(0, 10, 0, 10000), 10.0f, {0x2710}, 10.0f},
        {"uint16 mid", moduleOf(Uint16), rangeOf(0, 10, 0, 10000), 2.5f, {0x09C4}, 2.5f},
        // The top word is a count, not a sign.
        {"uint16 full scale", moduleOf(Uint16), rangeOf(0, 20, 0, 65535), 20.0f, {0xFFFF}, 20.0f},
        {"uint16 falling", moduleOf(Uint16), rangeOf(0, 10, 4095, 0), 0.0f, {0x0FFF}, 0.0f},
        {"uint16 falling top", moduleOf(Uint16), rangeOf(0, 10, 4095, 0), 10.0f, {0x0000}, 10.0f},
        {"int16 low end",
         moduleOf(Int16),
         rangeOf(-10, 10, -32767, 32767),
         -10.0f,
         {0x8001},
         -10.0f},
        {"int16 high end",
         moduleOf(Int16),
         rangeOf(-10, 10, -32767, 32767),
         10.0f,
         {0x7FFF},
         10.0f},
        {"int16 count -1",
         moduleOf(Int16),
         rangeOf(-10, 10, -10000, 10000),
         -0.001f,
         {0xFFFF},
         -0.001f},
        // Steps of 8: 13 counts is nearer 16, 11 nearer 8, and the top
        // (0x7FFF) is no whole step, so 10 V is the step inside it.
        {"step up",
         moduleOf(Uint16, 8),
         rangeOf(0, 10, 0, 32767),
         10.0f * 13 / 32767,
         {16},
         10.0f * 16 / 32767},
        {"step down",
         moduleOf(Uint16, 8),
         rangeOf(0, 10, 0, 32767),
         10.0f * 11 / 32767,
         {8},
         10.0f * 8 / 32767},
        {"step at the top",
         moduleOf(Uint16, 8),
         rangeOf(0, 10, 0, 32767),
         10.0f,
         {32760},
         10.0f * 32760 / 32767},
        // 32 bits in each word order: 3.14159f is 0x40490FD0, A being 0x40.
        {"float32 ABCD",
         ordered(Float32, rack::WordOrder::ABCD),
         rangeOf(0, 10, 0, 10),
         3.14159f,
         {0x4049, 0x0FD0},
         3.14159f},
        {"float32 CDAB",
         ordered(Float32, rack::WordOrder::CDAB),
         rangeOf(0, 10, 0, 10),
         3.14159f,
         {0x0FD0, 0x4049},
         3.14159f},
        {"float32 BADC",
         ordered(Float32, rack::WordOrder::BADC),
         rangeOf(0, 10, 0, 10),
         3.14159f,
         {0x4940, 0xD00F},
         3.14159f},
        {"float32 DCBA",
         ordered(Float32, rack::WordOrder::DCBA),
         rangeOf(0, 10, 0, 10),
         3.14159f,
         {0xD00F, 0x4940},
         3.14159f},
        // A float raw is not rounded to whole counts.
        {"float32 in mA of a V range",
         ordered(Float32, rack::WordOrder::ABCD),
         rangeOf(0, 10, 0, 20),
         0.25f,
         {0x3F00, 0x0000},
         0.25f},
        {"int32 low end",
         ordered(Int32, rack::WordOrder::ABCD),
         rangeOf(-10, 10, -1000000, 1000000),
         -10.0f,
         {0xFFF0, 0xBDC0},
         -10.0f},
        {"uint32 above 2^31, low word first",
         ordered(Uint32, rack::WordOrder::CDAB),
         rangeOf(0, 20, 0, 4000000000.0),
         20.0f,
         {0x2800, 0xEE6B},
         20.0f},
        {"float32 above",
         ordered(Float32, rack::WordOrder::CDAB),
         rangeOf(0, 10, 0, 10),
         10.5f,
         {},
         0},
        // Refused, never clamped.
        {"above", moduleOf(Uint16), rangeOf(0, 10, 0, 10000), 10.001f, {}, 0},
        {"below", moduleOf(Int16), rangeOf(-10, 10, -32767, 32767), -10.5f, {}, 0},
        {"NaN",
         moduleOf(Uint16),
         rangeOf(0, 10, 0, 10000),
         std::numeric_limits<float>::quiet_NaN(),
         {},
         0},
        {"infinity",
         moduleOf(Int16),
         rangeOf(-10, 10, -32767, 32767),
         -std::numeric_limits<float>::infinity(),
         {},
         0},
    };
    for (const Case &c : cases) {
        std::optional<double> raw = rack::rawFor(c.module, c.range, c.value);
        ASSERT_EQ(raw.has_value(), !c.words.empty()) << c.what;
        if (!raw)
            continue;
        const int width = rack::rawFormat(c.module.raw).words;
        ASSERT_EQ(width, static_cast<int>(c.words.size())) << c.what;
        uint16_t words[rack::kMaxRawWords] = {};
        rack::wordsOf(c.module, *raw, words);
        EXPECT_EQ(std::vector<uint16_t>(words, words + width), c.words) << c.what;
        EXPECT_EQ(rack::rawOf(c.module, words), *raw) << c.what;
        std::optional<float> back = rack::valueFor(c.module, c.range, *raw);
        ASSERT_TRUE(back) << c.what;
        EXPECT_FLOAT_EQ(*back, c.back) << c.what;
    }
}

// Words whose count lies outside the range's counts stand for no value.
TEST(RawCodec, CountsOutsideTheRangeReadAsNoValue) {
    const rack::ProfileModule uint16 = moduleOf(rack::RawEncoding::Uint16);
    const rack::ProfileModule int16 = moduleOf(rack::RawEncoding::Int16);
    const struct {
        const rack::ProfileModule &module;
        rack::ProfileRange range;
        uint16_t word;
    } cases[] = {
        {uint16, rangeOf(0, 10, 0, 10000), 10001},
        {uint16, rangeOf(0, 10, 0, 10000), 0xFFFF},       // not -1
        {int16, rangeOf(-10, 10, -32767, 32767), 0x8000}, // -32768
        {int16, rangeOf(0, 10, 0, 10000), 0xFFFF},        // -1
        {uint16, rangeOf(4, 20, 4095, 0), 4096},
    };
    for (const auto &c : cases)
        EXPECT_EQ(rack::valueFor(c.module, c.range, rack::rawOf(c.module, &c.word)), std::nullopt)
            << c.word;
}

// Each encoding is found by the name a profile gives it, and holds what a
// register of its kind holds.
TEST(RawCodec, EachEncodingByItsName) {
    for (const rack::RawFormat &format : rack::rawFormats()) {
        EXPECT_EQ(rack::rawFormatNamed(format.name), &format) << format.name;
        EXPECT_EQ(&rack::rawFormat(format.encoding), &format) << format.name;
        EXPECT_LE(format.words, rack::kMaxRawWords) << format.name;
    }
    EXPECT_EQ(rack::rawFormatNamed("int16")->lowest, -32768);
    EXPECT_EQ(rack::rawFormatNamed("uint16")->highest, 65535);
    EXPECT_EQ(rack::rawFormatNamed("Int16"), nullptr);
}

} // namespace
