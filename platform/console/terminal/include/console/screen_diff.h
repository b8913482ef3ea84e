// The step between a composed frame and the terminal: what each terminal
// column shows, and which of them changed since the last frame. Pure, so that
// what reaches the terminal is decided without one.
#pragma once

#include "console/console.h"

#include <vector>

namespace console {

// What one terminal column shows: a character one column wide, the first
// column of a wide one, or the column a wide character covers.
struct Glyph {
    char32_t ch = U' ';
    uint8_t attr = kAttrNormal;
    bool covered = false; // the right half of the wide character before it
    // A box-drawing character the locale cannot show, drawn with the
    // terminal's own line-drawing set (see HasLineDrawingForm).
    bool lineDrawing = false;
    // No padding, as in a cell: glyphs are compared as bytes.
    uint8_t reserved = 0;
    bool operator==(const Glyph &) const = default;
};
static_assert(sizeof(Glyph) == 8, "a glyph has no padding");

// Whether the character has a form in the terminal's line-drawing set: the
// lines, corners, tees and cross of a box (U+2500 and on).
bool HasLineDrawingForm(char32_t ch);

struct GlyphGrid {
    int cols = 0;
    int rows = 0;
    std::vector<Glyph> glyphs; // row-major, cols * rows

    const Glyph &At(int c, int r) const { return glyphs[size_t(r) * size_t(cols) + size_t(c)]; }
};

// The replacement character drawn for anything the terminal must not be sent:
// U+FFFD where the locale can show it, '?' where it cannot.
char32_t ReplacementChar();

// Lays `frame` out in terminal columns. Every character that is not printable
// in the locale (controls, escapes, lone surrogates, zero-width marks) becomes
// a stand-in the terminal can show (a box's lines from its line-drawing set,
// "v" for the drop-down arrow, "x" for the close box) or else the replacement
// character, so cell contents never reach the terminal as
// control sequences. A wide character takes its cell and the next one, whose
// own content is not shown; a wide character in the last column is replaced.
void LayOutGlyphs(const Frame &frame, GlyphGrid *out);

// A stretch of changed columns in one row. It never starts on a covered
// column nor ends between a wide character and the column it covers.
struct Run {
    int row = 0;
    int col = 0;
    int count = 0;
    bool operator==(const Run &) const = default;
};

// The runs of columns that differ between `before` and `after`. When the
// sizes differ, nothing of `before` is known to be on the screen: every row
// is one run.
void ChangedRuns(const GlyphGrid &before, const GlyphGrid &after, std::vector<Run> *out);

// What the terminal shows, frame after frame. Update() gives the same runs as
// ChangedRuns on the two layouts, but lays out again only the rows whose
// cells changed, so that a key press costs about one row, not the screen.
// Given the frame it was given last, with its changed rows kept, it compares
// only those rows.
class ShownScreen {
public:
    // Takes `next` as shown; the runs that differ from the frame before.
    const std::vector<Run> &Update(const Frame &next);
    const GlyphGrid &Glyphs() const { return glyphs_; }
    // The frame shown, row-major.
    const std::vector<Cell> &Cells() const { return cells_; }
    // Nothing of what is on the terminal is known any more.
    void Forget();
    // The terminal has just been cleared: it shows cols x rows blank cells.
    void Blank(int cols, int rows);

private:
    void UpdateFromBlank(const Frame &next);

    std::vector<Cell> cells_; // the frame shown, row-major
    GlyphGrid glyphs_;        // and its layout
    std::vector<Glyph> row_;
    std::vector<Run> runs_;
    const Frame *source_ = nullptr; // the frame taken last, while cells_ is still its copy
    bool blank_ = false; // the terminal shows glyphs_.cols x rows blank cells; cells_ is empty
};

} // namespace console
