// CString: construction, access, buffers and formatting that is never cut.
#include <afxwin.h>

#include "test_text.h"

#include <gtest/gtest.h>

#include <string>

namespace {

test::TString Text(const CString &s) {
    return test::TString(static_cast<LPCTSTR>(s));
}

TEST(CStringTest, ConstructsAssignsAndCopies) {
    CString empty;
    EXPECT_EQ(empty.GetLength(), 0);
    EXPECT_TRUE(empty.IsEmpty());
    EXPECT_EQ(Text(empty), _T(""));

    CString fromNull(static_cast<LPCTSTR>(NULL));
    EXPECT_TRUE(fromNull.IsEmpty());

    CString text(_T("Trelvik"));
    CString copy = text;
    text = _T("changed");
    EXPECT_EQ(Text(copy), _T("Trelvik"));
    EXPECT_EQ(Text(text), _T("changed"));
    copy = text;
    EXPECT_TRUE(copy == _T("changed"));
    EXPECT_EQ(Text(CString(_T('x'), 3)), _T("xxx"));
    EXPECT_EQ(Text(CString(_T('x'), 0)), _T(""));
}

TEST(CStringTest, GivesItsCharacters) {
    CString text(_T("AO"));
    EXPECT_EQ(text.GetAt(0), _T('A'));
    EXPECT_EQ(text[1], _T('O'));
    text.SetAt(1, _T('I'));
    EXPECT_EQ(Text(text), _T("AI"));
    text += _T(" value");
    EXPECT_EQ(Text(text), _T("AI value"));
}

TEST(CStringTest, BufferTakesTheLengthUpToTheTerminator) {
    CString text;
    LPTSTR buffer = text.GetBuffer(10);
    buffer[0] = _T('4');
    buffer[1] = _T('2');
    buffer[2] = 0;
    text.ReleaseBuffer();
    EXPECT_EQ(text.GetLength(), 2);
    EXPECT_EQ(Text(text), _T("42"));

    text.GetBuffer(5);
    text.ReleaseBuffer(1);
    EXPECT_EQ(Text(text), _T("4"));
}

struct FormatCase {
    LPCTSTR format;
    double value;
    LPCTSTR expected;
};

TEST(CStringTest, FormatsNumbersAsPrintfDoes) {
    const FormatCase cases[] = {
        {_T("Read AO: %.4f"), 2.5, _T("Read AO: 2.5000")},
        {_T("Read AO: %.4f"), -1.25, _T("Read AO: -1.2500")},
        {_T("Read PowerOn ValueAO: %.4f"), 4.0, _T("Read PowerOn ValueAO: 4.0000")},
        {_T("%.4f"), 1e20, _T("100000000000000000000.0000")},
    };
    for (const FormatCase &c : cases) {
        CString line;
        line.Format(c.format, c.value);
        EXPECT_EQ(Text(line), c.expected) << "format " << std::string(c.format, c.format + 4);
    }
    CString timeout;
    timeout.Format(_T("%u"), 4294967295u);
    EXPECT_EQ(Text(timeout), _T("4294967295"));
}

TEST(CStringTest, ComposesALongLineWhole) {
    test::TString word(5000, _T('w'));
    CString line;
    line.Format(_T("%s|%.4f|%s"), word.c_str(), -2.5, word.c_str());
    EXPECT_EQ(line.GetLength(), 5000 + 9 + 5000);
    EXPECT_EQ(Text(line), word + _T("|-2.5000|") + word);
}

} // namespace
