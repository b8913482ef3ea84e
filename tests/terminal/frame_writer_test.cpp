// What the frame writer sends the terminal: the changed cells only, reached
// with as few moves and attribute changes as it takes, then the caret.
#include "console/frame_writer.h"

#include <gtest/gtest.h>

#include <clocale>

namespace {

using console::Frame;
using console::FrameWriter;
using console::ShownScreen;

// Readable stand-ins for the terminal's strings.
console::TerminalStrings Strings(bool lastCellScrolls = false) {
    console::TerminalStrings t;
    t.clear = "<clear>";
    t.move = [](int row, int col) {
        return "<" + std::to_string(row) + "," + std::to_string(col) + ">";
    };
    t.attrs = [](uint8_t attr) { return "<a" + std::to_string(attr) + ">"; };
    t.showCursor = "<show>";
    t.hideCursor = "<hide>";
    t.lastCellScrolls = lastCellScrolls;
    return t;
}

Frame Text(int cols, int rows, int col, int row, std::u32string_view text, uint8_t attr = 0) {
    Frame f;
    f.Resize(cols, rows);
    for (size_t i = 0; i < text.size(); ++i)
        f.At(col + int(i), row) = console::MakeCell(text[i], attr);
    return f;
}

// A screen as the display keeps it: cleared, then frame after frame.
struct Terminal {
    explicit Terminal(console::TerminalStrings strings) : writer(std::move(strings)) {}
    std::string Show(const Frame &frame) {
        std::string out;
        if (frame.cols != shown.Glyphs().cols || frame.rows != shown.Glyphs().rows) {
            writer.Clear(&out);
            shown.Blank(frame.cols, frame.rows);
        }
        const auto &runs = shown.Update(frame);
        writer.Write(shown.Glyphs(), runs, frame.caretCol, frame.caretRow, &out);
        return out;
    }
    FrameWriter writer;
    ShownScreen shown;
};

TEST(FrameWriter, AFirstFrameIsTheClearAndWhatIsNotBlank) {
    Terminal t(Strings());
    Frame f = Text(10, 3, 2, 1, U"ab   cd");
    f.At(8, 2) = console::MakeCell(U'x', console::kAttrReverse);
    // The short gap between the words is written, not moved over.
    EXPECT_EQ(t.Show(f), "<a0><clear><1,2>ab   cd<2,8><a1>x<hide>");
}

TEST(FrameWriter, AnAnsiTerminalsMovesAreWrittenWithoutItsMoveString) {
    console::TerminalStrings strings = Strings();
    strings.ansiMoves = true;
    Terminal t(std::move(strings));
    Frame f = Text(120, 100, 0, 0, U"a");
    f.At(33, 11).ch = U'b';
    f.At(119, 99).ch = U'c';
    f.caretCol = 9;
    f.caretRow = 0;
    EXPECT_EQ(t.Show(f), "<a0><clear>a\033[12;34Hb\033[100;120Hc\033[1;10H<show>");
}

TEST(FrameWriter, ACharacterTypedAtTheCaretIsOneByte) {
    Terminal t(Strings());
    Frame f = Text(10, 3, 0, 0, U"12");
    f.caretCol = 2;
    f.caretRow = 0;
    t.Show(f);
    f.At(2, 0) = console::MakeCell(U'3');
    f.caretCol = 3;
    EXPECT_EQ(t.Show(f), "3");
    EXPECT_EQ(t.Show(f), ""); // nothing changed, nothing sent
}

TEST(FrameWriter, AWideCharacterAdvancesTwoColumns) {
    ASSERT_NE(std::setlocale(LC_CTYPE, "C.UTF-8"), nullptr);
    Terminal t(Strings());
    t.Show(Text(10, 2, 0, 0, U""));
    Frame f = Text(10, 2, 0, 1, U"日 x"); // the wide character covers the blank
    EXPECT_EQ(t.Show(f), "<1,0>日x");
    std::setlocale(LC_CTYPE, "C");
}

TEST(FrameWriter, TheLastCellIsLeftWhereWritingItWouldScroll) {
    Terminal scrolls(Strings(true)), keeps(Strings(false));
    Frame f = Text(4, 2, 2, 1, U"yz");
    EXPECT_EQ(scrolls.Show(f), "<a0><clear><1,2>y<hide>");
    EXPECT_EQ(keeps.Show(f), "<a0><clear><1,2>yz<hide>");
}

TEST(FrameWriter, TheCursorIsShownAndHiddenOnlyWhenThatChanges) {
    Terminal t(Strings());
    Frame f = Text(6, 2, 0, 0, U"");
    f.caretCol = 1;
    f.caretRow = 1;
    EXPECT_EQ(t.Show(f), "<a0><clear><1,1><show>");
    f.caretCol = 3;
    EXPECT_EQ(t.Show(f), "<1,3>");
    f.caretCol = -1;
    EXPECT_EQ(t.Show(f), "<hide>");
}

// Where the locale cannot show a box's line, the terminal's line-drawing set
// draws it, entered and left around the lines only.
TEST(FrameWriter, LinesTheLocaleCannotShowComeInTheLineDrawingSet) {
    ASSERT_NE(std::setlocale(LC_CTYPE, "C"), nullptr);
    console::TerminalStrings strings = Strings();
    strings.enterLineDrawing = "<smacs>";
    strings.exitLineDrawing = "<rmacs>";
    strings.lineDrawing = [](char32_t ch) {
        return std::pair<char, bool>{ch == U'│' ? 'x' : 'q', true};
    };
    Terminal t(std::move(strings));
    EXPECT_EQ(t.Show(Text(8, 1, 0, 0, U"│a ──")),
              "<rmacs><a0><clear><smacs>x<rmacs>a <smacs>qq<hide>");
}

} // namespace
