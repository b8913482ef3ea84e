#include <tchar.h>

#include "test_locale.h"

#include <gtest/gtest.h>

#include <clocale>
#include <climits>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

using namespace std::string_literals;

namespace {

std::u16string Widen(std::string_view text) {
    return std::u16string(text.begin(), text.end());
}

// The result as the callers compose it: sized by _vscwprintf, then written.
std::u16string Format(const WCHAR *format, ...) {
    va_list args;
    va_start(args, format);
    va_list again;
    va_copy(again, args);
    const int length = _vscwprintf(format, args);
    va_end(args);
    std::u16string text;
    if (length >= 0) {
        text.assign(static_cast<size_t>(length), u'\0');
        EXPECT_EQ(_vsnwprintf(text.data(), text.size() + 1, format, again), length);
    }
    va_end(again);
    return length < 0 ? u"<rejected>" : text;
}

// What the C library's snprintf makes of the same narrow format: the oracle
// for every conversion where the device's runtime follows the C standard.
template <typename T> std::string CFormat(const char *format, T value) {
    const int length = std::snprintf(nullptr, 0, format, value);
    std::string text(static_cast<size_t>(length), '\0');
    std::snprintf(text.data(), text.size() + 1, format, value);
    return text;
}

template <typename T> void ExpectLikeC(const char *format, T value) {
    EXPECT_EQ(Format(Widen(format).c_str(), value), Widen(CFormat(format, value)))
        << "format " << format;
}

TEST(WidePrintf, IntegersAsTheCStandardSays) {
    const char *formats[] = {"%d",   "%i",   "%5d",    "%-5d|", "%05d",   "%+d",  "% d",
                             "%+ d", "%.3d", "%.0d",   "%8.3d", "%-08d|", "%x",   "%#x",
                             "%#X",  "%#o",  "%o",     "%u",    "%#.0o",  "%#5x", "%#08x",
                             "%+u",  "%.0x", "%08.3d", "%X"};
    const int values[] = {0, 1, -1, 42, -42, 0x7b, INT_MIN, INT_MAX};
    for (const char *format : formats) {
        for (int value : values)
            ExpectLikeC(format, value);
    }
}

TEST(WidePrintf, SixtyFourBitSizes) {
    const long long values[] = {0, -1, LLONG_MIN, LLONG_MAX, 0x123456789abcLL};
    for (long long value : values) {
        ExpectLikeC("%lld", value);
        ExpectLikeC("%llx", value);
        ExpectLikeC("%-25llu|", value);
        EXPECT_EQ(Format(u"%I64d", value), Widen(CFormat("%lld", value)));
        EXPECT_EQ(Format(u"%I64X", value), Widen(CFormat("%llX", value)));
    }
}

// On the device long is 32 bits: %ld and %lu take LONG and DWORD, and the
// h size cuts the argument to 16 bits.
TEST(WidePrintf, LongIsThirtyTwoBitsAndShortIsSixteen) {
    EXPECT_EQ(Format(u"%ld %lu %lx", LONG{-5}, DWORD{0xFFFFFFFF}, DWORD{0xBEEF}),
              u"-5 4294967295 beef");
    EXPECT_EQ(Format(u"%I32d %I32u", INT32_MIN, 3000000000u), u"-2147483648 3000000000");
    EXPECT_EQ(Format(u"%hd %hu %hx", 70000, 65536, 0x12345), u"4464 0 2345");
    EXPECT_EQ(Format(u"%u", 4294967295u), u"4294967295");
    EXPECT_EQ(Format(u"%lf", 0.5), u"0.500000"); // l has no effect on f, e, g
}

TEST(WidePrintf, FloatingPointAsTheCStandardSays) {
    const char *formats[] = {"%f",     "%.4f",  "%10.3f",   "%-10.2e|", "%+E",   "%g",
                             "%#g",    "%G",    "%010.2f",  "%.0f",     "%#.0f", "%e",
                             "% .3g",  "%#.0e", "%+010.1e", "%.10g",    "%F",    "%010f",
                             "%-12g|", "%.1f",  "%#.3G",    "%.17g"};
    const double values[] = {0.0,    -0.0,     2.5,       -2.5,      10.25,     0.5,
                             1.5,    1e300,    1e-300,    123456789, 0.0001234, 1e-5,
                             5e-324, INFINITY, -INFINITY, NAN,       0.1,       999999.5};
    for (const char *format : formats) {
        for (double value : values)
            ExpectLikeC(format, value);
    }
}

// Precisions past what a double holds exactly: the extra digits are zeros,
// and the whole line still comes out exactly as the C library writes it.
TEST(WidePrintf, VeryLongPrecisionsAreExact) {
    ExpectLikeC("%.2000f", 1.0 / 3);
    ExpectLikeC("%.1200f", 5e-324);
    ExpectLikeC("%.1500e", 1.0 / 3);
    ExpectLikeC("%#.3000g", 1.0 / 3);
    ExpectLikeC("%#.3000g", 1e300);
    ExpectLikeC("%#.3000G", 1e-300);
    ExpectLikeC("%.3000g", 1e-300);
    ExpectLikeC("%.3000g", 0.1);
    ExpectLikeC("%.5000d", 7);
}

TEST(WidePrintf, TheCommandsResultLines) {
    EXPECT_EQ(Format(u"%.4f", static_cast<double>(2.5f)), u"2.5000");
    EXPECT_EQ(Format(u"%.4f", static_cast<double>(-10.0f)), u"-10.0000");
    EXPECT_EQ(Format(u"%.4f", static_cast<double>(10.2f)), u"10.2000");
    EXPECT_EQ(Format(u"%u", 65535u), u"65535");
}

TEST(WidePrintf, WideAndByteText) {
    EXPECT_EQ(Format(u"[%s]", u"Gr\u00FC\u00DFe \U0001F600"), u"[Gr\u00FC\u00DFe \U0001F600]");
    EXPECT_EQ(Format(u"[%ls|%hs]", u"wide", "bytes"), u"[wide|bytes]");
    EXPECT_EQ(Format(u"[%6s|%-6s|%.2s|%6.1hs]", u"ab", u"cd", u"efgh", "xyz"),
              u"[    ab|cd    |ef|     x]");
    EXPECT_EQ(Format(u"[%s|%hs]", static_cast<const WCHAR *>(nullptr),
                     static_cast<const char *>(nullptr)),
              u"[(null)|(null)]");
    // Bytes widen to the code unit of the same value.
    EXPECT_EQ(Format(u"%hs", "caf\xE9"), u"caf\u00E9");
    EXPECT_EQ(Format(u"[%c%hc%3c%-3lc]", u'\u20AC', 'x', u'y', u'z'), u"[\u20ACx  yz  ]");
    EXPECT_EQ(Format(u"%hc", 0x1E9), u"\u00E9");
}

// The precision bounds how far a string is read, so an unterminated array
// may be printed in part.
TEST(WidePrintf, PrecisionBoundsTheStringRead) {
    const WCHAR unterminated[3] = {u'a', u'b', u'c'};
    const char bytes[2] = {'x', 'y'};
    EXPECT_EQ(Format(u"%.3s%.2hs", unterminated, bytes), u"abcxy");
}

TEST(WidePrintf, StarWidthAndPrecision) {
    EXPECT_EQ(Format(u"[%*d]", 5, 42), u"[   42]");
    EXPECT_EQ(Format(u"[%*d]", -5, 42), u"[42   ]"); // negative width: left-justified
    EXPECT_EQ(Format(u"[%.*f]", 2, 3.14159), u"[3.14]");
    EXPECT_EQ(Format(u"[%.*f]", -1, 3.14159), u"[3.141590]"); // negative: as if omitted
    EXPECT_EQ(Format(u"[%*.*s]", 6, 3, u"abcdef"), u"[   abc]");
}

TEST(WidePrintf, PercentPointerAndPlainText) {
    EXPECT_EQ(Format(u"100%% sure"), u"100% sure");
    const void *pointer = reinterpret_cast<const void *>(static_cast<uintptr_t>(0xAB12));
    std::u16string expected(2 * sizeof(void *) - 4, u'0');
    EXPECT_EQ(Format(u"%p", pointer), expected + u"AB12");
    EXPECT_EQ(Format(u""), u"");
}

// Every way a format is refused gives -1, and a buffer given is left empty.
TEST(WidePrintf, RejectedFormats) {
    const WCHAR *formats[] = {u"%",    u"abc%", u"%y",      u"%Lf",          u"%hf",
                              u"%llc", u"%n",   u"%\u00E9", u"%2147483648d", u"%.2147483648f",
                              u"%I16d"};
    for (const WCHAR *format : formats) {
        WCHAR buffer[8] = {u'#'};
        EXPECT_EQ(_snwprintf(buffer, 8, format, 1, 2), -1)
            << testing::PrintToString(std::u16string(format));
        EXPECT_EQ(buffer[0], 0);
    }
    va_list none{};
    EXPECT_EQ(_vscwprintf(nullptr, none), -1);
}

// The device's runtime: terminated when there is room, complete but
// unterminated when the text fills the buffer exactly, -1 and cut at count
// units when it does not fit; never a unit past count.
TEST(WidePrintf, BufferLimits) {
    struct Case {
        size_t count;
        int result;
        std::u16string written;
    };
    const Case cases[] = {
        {0, -1, u""}, {3, -1, u"abc"}, {5, 5, u"abc42"}, {6, 5, u"abc42\0"s}, {9, 5, u"abc42\0"s}};
    for (const Case &c : cases) {
        std::u16string buffer(10, u'#');
        EXPECT_EQ(_snwprintf(buffer.data(), c.count, u"abc%d", 42), c.result) << c.count;
        EXPECT_EQ(buffer.substr(0, c.written.size()), c.written) << c.count;
        EXPECT_EQ(buffer.substr(c.written.size()), std::u16string(10 - c.written.size(), u'#'));
    }
    EXPECT_EQ(_snwprintf(nullptr, 0, u"abc%d", 42), 5);
    EXPECT_EQ(_snwprintf(nullptr, 4, u"abc%d", 42), -1);
}

// Field widths are counted, not composed, so a huge one is measured at once;
// a result beyond INT_MAX units cannot be reported and is refused.
TEST(WidePrintf, HugeWidthsAreCountedExactly) {
    EXPECT_EQ(Format(u"%d", 1).size(), 1u);
    WCHAR buffer[4];
    EXPECT_EQ(_snwprintf(buffer, 4, u"%1000000000d", 1), -1);
    EXPECT_EQ(std::u16string(buffer, 4), u"    ");
    EXPECT_EQ(_snwprintf(nullptr, 0, u"%1000000000d|%-1000000000.3f", 1, 2.0), 2000000001);
    EXPECT_EQ(_snwprintf(nullptr, 0, u"%2147483647d%d", 1, 2), -1);
    EXPECT_EQ(_snwprintf(nullptr, 0, u"%2147483647d", 1), INT_MAX);
}

// A locale whose decimal point is a comma.
test::TestLocale &CommaLocale() {
    static test::TestLocale locale({"de_DE.UTF-8", "de_DE.utf8", "fr_FR.UTF-8", "fr_FR.utf8"},
                                   {{"de_DE", "UTF-8"}, {"fr_FR", "UTF-8"}});
    return locale;
}

// Whatever LC_NUMERIC says, numbers use ".".
TEST(WidePrintf, DecimalPointIgnoresTheLocale) {
    if (!CommaLocale().Use(LC_NUMERIC))
        GTEST_SKIP() << "no locale with a decimal comma: " << CommaLocale().why();
    ASSERT_STREQ(std::localeconv()->decimal_point, ",");
    const std::u16string fixed = Format(u"%.4f|%e|%g|%#.0f|%08.2f", 2.5, -1.25, 0.5, 3.0, -1.5);
    std::setlocale(LC_NUMERIC, "C");
    EXPECT_EQ(fixed, u"2.5000|-1.250000e+00|0.5|3.|-0001.50");
}

} // namespace
