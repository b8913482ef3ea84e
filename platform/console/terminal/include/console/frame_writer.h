// The bytes that bring the terminal from what it shows to the next frame:
// the changed runs of cells, each reached with the fewest cursor moves and
// attribute changes, then the caret. What the terminal must be sent for a
// move or an attribute comes from its terminfo entry, handed in, so that the
// writer itself needs no terminal.
#pragma once

#include "console/screen_diff.h"

#include <array>
#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace console {

struct TerminalStrings {
    std::string clear;                         // clear the screen, cursor home
    std::function<std::string(int, int)> move; // cursor to (row, col)
    // The terminal moves the cursor as ANSI terminals do (ESC [ row ; col H,
    // counted from 1), as nearly all do: the moves are then written without
    // calling `move`.
    bool ansiMoves = false;
    std::function<std::string(uint8_t)> attrs; // exactly these attributes on
    std::string showCursor;
    std::string hideCursor;
    // The terminal's line-drawing set, for a glyph marked lineDrawing: the
    // byte to send for a line, and whether it is sent in that set (between
    // enterLineDrawing and exitLineDrawing) or as plain ASCII.
    std::function<std::pair<char, bool>(char32_t)> lineDrawing;
    std::string enterLineDrawing;
    std::string exitLineDrawing;
    // A terminal that wraps at the right margin at once, with nothing to
    // delay it, scrolls when its last cell is written: that cell is left.
    bool lastCellScrolls = false;
};

class FrameWriter {
public:
    explicit FrameWriter(TerminalStrings strings);

    // Clears the screen: from here on it is blank, the cursor home and the
    // attributes off.
    void Clear(std::string *out);
    // Appends what draws the `runs` of `glyphs` and puts the caret at
    // (caretCol, caretRow), or hides the cursor when caretCol is -1.
    void Write(const GlyphGrid &glyphs, const std::vector<Run> &runs, int caretCol, int caretRow,
               std::string *out);
    // Nothing is known of the cursor, its visibility or the attributes (after
    // the terminal was used by someone else).
    void Forget();

private:
    void MoveTo(int row, int col, std::string *out);
    void SetAttrs(uint8_t attr, std::string *out);
    void SetLineDrawing(bool on, std::string *out);

    TerminalStrings strings_;
    std::array<std::string, 16> attrCache_;
    std::array<bool, 16> attrCached_{};
    int row_ = -1, col_ = -1; // where the cursor is; -1: not known
    int attr_ = -1;
    int cursorShown_ = -1;
    int lineDrawing_ = -1; // whether the line-drawing set is in use
};

} // namespace console
