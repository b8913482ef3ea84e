// What reaches the terminal: only changed columns, whole characters, and
// never a control character from a cell.
#include "console/screen_diff.h"
#include "test_locale.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cstring>
#include <string>
#include <vector>

namespace console {
namespace {

using namespace std::string_literals;
using RunList = std::vector<Run>;

class ScreenDiff : public testing::Test {
protected:
    // The characters sent are the locale's: most tests need one that can
    // show every character.
    void SetUp() override {
        if (!test::Utf8Locale().Use(LC_CTYPE))
            GTEST_SKIP() << "no UTF-8 locale: " << test::Utf8Locale().why();
    }
    void TearDown() override { std::setlocale(LC_CTYPE, "C"); }

    static Frame Text(const std::vector<std::u32string> &rows) {
        Frame frame;
        frame.Resize(int(rows[0].size()), int(rows.size()));
        for (int r = 0; r < frame.rows; ++r)
            for (int c = 0; c < frame.cols; ++c)
                frame.At(c, r).ch = rows[size_t(r)][size_t(c)];
        return frame;
    }
    static GlyphGrid Glyphs(const Frame &frame) {
        GlyphGrid grid;
        LayOutGlyphs(frame, &grid);
        return grid;
    }
    static RunList Runs(const Frame &before, const Frame &after) {
        RunList runs;
        ChangedRuns(Glyphs(before), Glyphs(after), &runs);
        return runs;
    }
    // The characters the terminal is sent for a row, covered columns left out.
    static std::u32string Shown(const GlyphGrid &grid, int row) {
        std::u32string out;
        for (int c = 0; c < grid.cols; ++c)
            if (!grid.At(c, row).covered)
                out += grid.At(c, row).ch;
        return out;
    }
};

TEST_F(ScreenDiff, UnchangedFrameSendsNothing) {
    Frame frame = Text({U"abc", U"def"});
    EXPECT_TRUE(Runs(frame, frame).empty());
}

TEST_F(ScreenDiff, OnlyTheChangedColumnsOfEachRow) {
    Frame before = Text({U"abcdefgh", U"abcdefgh", U"abcdefgh"});
    Frame after = Text({U"aXcdefgY", U"abcdefgh", U"abZZefgh"});
    after.At(4, 1).attr = kAttrReverse; // an attribute alone is a change
    EXPECT_EQ(Runs(before, after), (RunList{{0, 1, 1}, {0, 7, 1}, {1, 4, 1}, {2, 2, 2}}));
}

TEST_F(ScreenDiff, CaretMoveAloneChangesNoColumn) {
    Frame before = Text({U"abc"});
    Frame after = before;
    after.caretCol = 2;
    after.caretRow = 0;
    EXPECT_TRUE(Runs(before, after).empty());
}

TEST_F(ScreenDiff, NewSizeRedrawsEveryRow) {
    Frame before = Text({U"ab", U"cd"});
    Frame after = Text({U"abc", U"def", U"ghi"});
    EXPECT_EQ(Runs(before, after), (RunList{{0, 0, 3}, {1, 0, 3}, {2, 0, 3}}));
    EXPECT_EQ(Runs(Frame{}, before), (RunList{{0, 0, 2}, {1, 0, 2}}));
}

TEST_F(ScreenDiff, NothingUnprintableReachesTheTerminal) {
    // ESC [ 2 J would clear the screen, BEL rings, CSI (U+009B) is a one-byte
    // escape, U+0301 would join the cell before it, U+D800 is half a pair.
    Frame frame = Text({U"\x1b[2J\a\u009b\u0301-\x7f\x00ok"s});
    frame.At(7, 0).ch = 0xD800;
    EXPECT_EQ(Shown(Glyphs(frame), 0), U"\uFFFD[2J\uFFFD\uFFFD\uFFFD\uFFFD\uFFFD\uFFFDok");
}

TEST_F(ScreenDiff, ReplacementIsPlainWhereTheLocaleCannotShowIt) {
    std::setlocale(LC_CTYPE, "C");
    Frame frame = Text({U"\x1b\u00e9a"});
    EXPECT_EQ(Shown(Glyphs(frame), 0), U"??a");
}

// Where the locale cannot show a box, its lines are drawn with the
// terminal's line-drawing set, the drop-down arrow and the close box in
// ASCII; where it can, they are sent as they are.
TEST_F(ScreenDiff, BoxAndButtonsInALocaleThatCannotShowThem) {
    const std::u32string row = U"┌─┐│└┘[×]▼\u2400";
    Frame frame = Text({row});
    auto lineDrawn = [](const GlyphGrid &grid) {
        std::string marks;
        for (const Glyph &glyph : grid.glyphs)
            marks += glyph.lineDrawing ? 'L' : '.';
        return marks;
    };
    EXPECT_EQ(Shown(Glyphs(frame), 0), row);
    EXPECT_EQ(lineDrawn(Glyphs(frame)), "...........");
    std::setlocale(LC_CTYPE, "C");
    EXPECT_EQ(Shown(Glyphs(frame), 0), U"┌─┐│└┘[x]v?");
    EXPECT_EQ(lineDrawn(Glyphs(frame)), "LLLLLL.....");
}

TEST_F(ScreenDiff, WideCharacterTakesTwoColumns) {
    // The cell after a wide character is covered by it; a wide character
    // that would not fit the last column is replaced.
    Frame frame = Text({U"\u65e5x\u672cy\u8a9e"});
    GlyphGrid grid = Glyphs(frame);
    EXPECT_EQ(Shown(grid, 0), U"\u65e5\u672c\uFFFD");
    EXPECT_TRUE(grid.At(1, 0).covered);
    EXPECT_TRUE(grid.At(3, 0).covered);
    EXPECT_FALSE(grid.At(4, 0).covered);
}

TEST_F(ScreenDiff, RunsHoldWholeWideCharacters) {
    Frame before = Text({U"\u65e5 ab"});
    // The wide character changes, the column it covers does not.
    Frame other = Text({U"\u672c ab"});
    EXPECT_EQ(Runs(before, other), (RunList{{0, 0, 2}}));
    // Narrow characters replace a wide one: both its columns are rewritten,
    // and so is a wide one that newly covers a column.
    EXPECT_EQ(Runs(before, Text({U"xyab"})), (RunList{{0, 0, 2}}));
    EXPECT_EQ(Runs(Text({U"abcd"}), Text({U"a\u65e5 d"})), (RunList{{0, 1, 2}}));
}

TEST_F(ScreenDiff, ShownScreenSendsWhatTheLayoutsDiffer) {
    // Frame after frame, the runs are those of the two whole layouts.
    std::vector<Frame> frames = {
        Text({U"abcd", U"efgh", U"ijkl"}),
        Text({U"abXd", U"efgh", U"ijkl"}),
        Text({U"abXd", U"e\u65e5 h", U"ijkl"}),
        Text({U"abXd", U"ef\u65e5 ", U"\x1bjkl"}),
        Text({U"abXd", U"ef\u65e5 ", U"\x1bjkl"}),
        // A change in the column a wide character covers, a wide character
        // just before the change, and a change that moves what later
        // columns cover.
        Text({U"a\u65e5bc", U"ef\u65e5 ", U"\x1bjkl"}),
        Text({U"a\u65e5Zc", U"ef\u65e5 ", U"\x1bjkl"}),
        Text({U"a\u65e5Zy", U"ef\u65e5 ", U"\x1bjkl"}),
        Text({U"aX\u65e5y", U"ef\u65e5 ", U"\x1bjkl"}),
        Text({U"ab", U"cd"}),
        Text({U"ab", U"cZ"}),
    };
    frames[4].At(0, 0).attr = kAttrUnderline;
    ShownScreen shown;
    Frame before;
    for (const Frame &frame : frames) {
        RunList expected;
        ChangedRuns(Glyphs(before), Glyphs(frame), &expected);
        EXPECT_EQ(shown.Update(frame), expected);
        EXPECT_EQ(shown.Glyphs().glyphs, Glyphs(frame).glyphs);
        before = frame;
    }
    shown.Forget();
    EXPECT_EQ(shown.Update(before), (RunList{{0, 0, 2}, {1, 0, 2}}));
}

TEST_F(ScreenDiff, ShownScreenComparesOnlyTheRowsItsDrawerMarked) {
    Frame frame = Text({U"abc", U"def", U"ghi"});
    ShownScreen shown;
    shown.Update(frame);
    frame.changedRows.assign(3, 0);
    frame.At(0, 0).ch = U'X'; // unmarked: taken as unchanged
    frame.At(1, 2).ch = U'Y';
    frame.changedRows[2] = 1;
    EXPECT_EQ(shown.Update(frame), (RunList{{2, 1, 1}}));
    EXPECT_EQ(shown.Glyphs().At(0, 0).ch, U'a');

    // Marks hold only for the frame taken last, and not across a clear.
    Frame copy = frame;
    EXPECT_EQ(shown.Update(copy), (RunList{{0, 0, 1}}));
    frame.At(2, 1).ch = U'Z';
    EXPECT_EQ(shown.Update(frame), (RunList{{1, 2, 1}}));
    shown.Update(frame);
    shown.Blank(3, 3);
    EXPECT_EQ(shown.Update(frame).size(), 3u);
}

TEST_F(ScreenDiff, FirstFrameAfterAClearLaysOutAsAWholeFrame) {
    // Only the cells between a row's blank margins are laid out: a wide
    // character just inside a margin still covers the cell after it.
    Frame frame = Text({U"       ", U"  \u754C    ", U"     \u754C ", U"x     \u754C", U"       "});
    ShownScreen shown;
    shown.Blank(7, 5);
    EXPECT_EQ(shown.Update(frame), (RunList{{1, 2, 2}, {2, 5, 2}, {3, 0, 1}, {3, 6, 1}}));
    const GlyphGrid whole = Glyphs(frame);
    ASSERT_EQ(shown.Glyphs().glyphs.size(), whole.glyphs.size());
    for (size_t i = 0; i < whole.glyphs.size(); ++i)
        EXPECT_EQ(shown.Glyphs().glyphs[i], whole.glyphs[i]) << "cell " << i;
}

TEST_F(ScreenDiff, ShownScreenIgnoresPaddingBytes) {
    // Equal cells whose padding bytes differ are no change.
    auto filled = [](unsigned char garbage) {
        Frame frame;
        frame.Resize(3, 1);
        std::memset(static_cast<void *>(frame.cells.data()), garbage,
                    frame.cells.size() * sizeof(Cell));
        for (Cell &cell : frame.cells) {
            cell.ch = U'a';
            cell.attr = kAttrBold;
        }
        return frame;
    };
    ShownScreen shown;
    shown.Update(filled(0x00));
    EXPECT_TRUE(shown.Update(filled(0xAB)).empty());
}

} // namespace
} // namespace console
