#include <tchar.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <ostream>
#include <string>

namespace {

struct WtolCase {
    std::u16string text;
    LONG expected;
};

// Names the case by its text, with units outside printable ASCII in hex.
void PrintTo(const WtolCase &c, std::ostream *os) {
    *os << '"';
    for (char16_t unit : c.text) {
        if (unit >= 0x20 && unit < 0x7F)
            *os << char(unit);
        else
            *os << "\\u" << std::hex << unsigned(unit) << std::dec;
    }
    *os << "\" -> " << c.expected;
}

class WtolTest : public testing::TestWithParam<WtolCase> {};

TEST_P(WtolTest, ConvertsAsWcstolBase10) {
    EXPECT_EQ(_wtol(GetParam().text.c_str()), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, WtolTest,
    testing::Values(WtolCase{u"", 0}, WtolCase{u"12abc", 12}, WtolCase{u"abc", 0},
                    WtolCase{u" -3", -3}, WtolCase{u" \t\n\v\f\r+7", 7}, WtolCase{u"0012", 12},
                    WtolCase{u"-0", 0}, WtolCase{u"- 5", 0}, WtolCase{u"+-5", 0},
                    WtolCase{u"12 34", 12}, WtolCase{u"1.9", 1},
                    // Only the C white space set is skipped, and only ASCII digits count.
                    WtolCase{u"\u00A05", 0}, WtolCase{u"\u30005", 0}, WtolCase{u"\uFF11", 0},
                    // The device's LONG is 32 bits: beyond it the result saturates.
                    WtolCase{u"2147483647", INT32_MAX}, WtolCase{u"2147483648", INT32_MAX},
                    WtolCase{u"-2147483648", INT32_MIN}, WtolCase{u"-2147483649", INT32_MIN},
                    WtolCase{u"99999999999999999999999999", INT32_MAX},
                    WtolCase{u"-99999999999999999999999999x", INT32_MIN},
                    WtolCase{u"00000000000000000000042", 42}));

TEST(Wtol, NullGivesZero) {
    EXPECT_EQ(_wtol(nullptr), 0);
}

} // namespace
