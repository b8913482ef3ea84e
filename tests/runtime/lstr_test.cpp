#include <windows.h>

#include <gtest/gtest.h>

#include <ostream>
#include <string>

namespace {

TEST(Lstrlen, CountsUnitsUpToTheTerminator) {
    EXPECT_EQ(lstrlenW(u""), 0);
    EXPECT_EQ(lstrlenW(u"abc"), 3);
    EXPECT_EQ(lstrlenW(u"\U0001F600"), 2); // a surrogate pair is two units
    EXPECT_EQ(lstrlenW(nullptr), 0);
}

struct CopyCase {
    int maxLength;
    std::u16string expected;
};

void PrintTo(const CopyCase &c, std::ostream *os) {
    *os << "maxLength " << c.maxLength;
}

class LstrcpynTest : public testing::TestWithParam<CopyCase> {};

// The destination holds maxLength units; everything after them must stay
// untouched, and the copy is always terminated.
TEST_P(LstrcpynTest, CopiesAtMostMaxLengthMinusOneAndTerminates) {
    WCHAR buffer[12];
    for (WCHAR &unit : buffer)
        unit = u'#';
    const int maxLength = GetParam().maxLength;
    EXPECT_EQ(lstrcpynW(buffer, u"abcdef", maxLength), buffer);
    if (maxLength > 0) {
        EXPECT_EQ(std::u16string(buffer), GetParam().expected);
    }
    for (int i = maxLength > 0 ? maxLength : 0; i < 12; ++i)
        EXPECT_EQ(buffer[i], u'#') << "unit " << i;
}

INSTANTIATE_TEST_SUITE_P(Cases, LstrcpynTest,
                         testing::Values(CopyCase{0, u""}, CopyCase{1, u""}, CopyCase{3, u"ab"},
                                         CopyCase{6, u"abcde"}, CopyCase{7, u"abcdef"}));

TEST(Lstrcpyn, LongerBufferCopiesTheWholeString) {
    WCHAR buffer[12];
    lstrcpynW(buffer, u"abcdef", 12);
    EXPECT_EQ(std::u16string(buffer), u"abcdef");
}

TEST(Lstrcpyn, NullArgumentsFail) {
    WCHAR buffer[4] = {u'x', 0};
    EXPECT_EQ(lstrcpynW(nullptr, u"a", 4), nullptr);
    EXPECT_EQ(lstrcpynW(buffer, nullptr, 4), nullptr);
    EXPECT_EQ(buffer[0], u'x');
}

} // namespace
