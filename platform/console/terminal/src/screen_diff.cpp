#include "console/screen_diff.h"

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <cwchar>

namespace console {

namespace {

// Columns the character takes in the locale: 1 or 2, or 0 when it must not be
// sent as it is.
int ColumnsOf(char32_t ch) {
    if (ch >= 0x20 && ch < 0x7F)
        return 1;
    if (ch < 0x20 || (ch >= 0x7F && ch < 0xA0) || (ch >= 0xD800 && ch < 0xE000) || ch > 0x10FFFF)
        return 0;
    int width = ::wcwidth(static_cast<wchar_t>(ch));
    return width == 1 || width == 2 ? width : 0;
}

} // namespace

bool HasLineDrawingForm(char32_t ch) {
    switch (ch) {
    case U'─':
    case U'│':
    case U'┌':
    case U'┐':
    case U'└':
    case U'┘':
    case U'├':
    case U'┤':
    case U'┬':
    case U'┴':
    case U'┼':
        return true;
    default:
        return false;
    }
}

char32_t ReplacementChar() {
    return ::wcwidth(L'\uFFFD') == 1 ? U'\uFFFD' : U'?';
}

namespace {

Glyph MakeGlyph(char32_t ch, uint8_t attr, bool covered = false, bool lineDrawing = false) {
    return Glyph{ch, attr, covered, lineDrawing, 0};
}

// What is drawn for a cell the locale cannot show, as it is.
Glyph StandIn(const Cell &cell, char32_t replacement) {
    if (HasLineDrawingForm(cell.ch))
        return MakeGlyph(cell.ch, cell.attr, false, true);
    switch (cell.ch) {
    case U'▼':
        return MakeGlyph(U'v', cell.attr);
    case U'×':
        return MakeGlyph(U'x', cell.attr);
    default:
        return MakeGlyph(replacement, cell.attr);
    }
}

// A cell's character and attributes as a glyph of one column. A cell and a
// glyph have their character and attributes in the same bytes, and no
// padding: on a little-endian machine the glyph is the cell's bytes with the
// rest cleared.
Glyph PlainGlyph(const Cell &cell) {
    if constexpr (std::endian::native == std::endian::little && offsetof(Cell, attr) == 4 &&
                  offsetof(Glyph, attr) == 4) {
        return std::bit_cast<Glyph>(std::bit_cast<uint64_t>(cell) & 0xFF'FFFF'FFFFull);
    }
    return MakeGlyph(cell.ch, cell.attr);
}

// Printable ASCII, nearly every cell, in a loop of its own: each cell's
// eight bytes taken and stored whole, the attribute's spare bytes cleared;
// the first column that is not printable ASCII.
int LayOutAscii(const Cell *cell, int from, int cols, Glyph *glyph) {
    if constexpr (std::endian::native == std::endian::little && offsetof(Cell, attr) == 4 &&
                  offsetof(Glyph, attr) == 4) {
        constexpr uint64_t kCharAndAttr = 0xFF'FFFF'FFFFull;
        auto ascii = [](uint64_t bits) { return uint32_t(bits) - 0x20u < 0x5Fu; };
        const Cell *in = cell + from;
        const size_t count = size_t(cols - from);
        size_t i = 0;
        // Two cells a step while both are ASCII, then one.
        for (; i + 1 < count; i += 2) {
            uint64_t first, second;
            std::memcpy(&first, in + i, sizeof first);
            std::memcpy(&second, in + i + 1, sizeof second);
            if ((int(ascii(first)) & int(ascii(second))) == 0)
                break;
            first &= kCharAndAttr;
            second &= kCharAndAttr;
            std::memcpy(glyph + i, &first, sizeof first);
            std::memcpy(glyph + i + 1, &second, sizeof second);
        }
        for (; i < count; ++i) {
            uint64_t bits;
            std::memcpy(&bits, in + i, sizeof bits);
            if (!ascii(bits))
                break;
            bits &= kCharAndAttr;
            std::memcpy(glyph + i, &bits, sizeof bits);
        }
        return from + int(i);
    }
    int c = from;
    for (; c < cols && cell[c].ch >= 0x20 && cell[c].ch < 0x7F; ++c)
        glyph[c - from] = PlainGlyph(cell[c]);
    return c;
}

void LayOutRow(const Cell *cell, int cols, char32_t replacement, Glyph *glyph) {
    // A border repeats its character along the row: the last width asked of
    // the locale is kept (the width of U+0000 is 0, as ColumnsOf says).
    char32_t known = 0;
    int knownWidth = 0;
    for (int c = 0; c < cols; ++c, ++glyph) {
        const int end = LayOutAscii(cell, c, cols, glyph);
        glyph += end - c;
        c = end;
        if (c == cols)
            break;
        if (cell[c].ch != known) {
            known = cell[c].ch;
            knownWidth = ColumnsOf(known);
        }
        const int width = knownWidth;
        if (width == 2 && c + 1 < cols) {
            *glyph = MakeGlyph(cell[c].ch, cell[c].attr, false);
            ++c;
            ++glyph;
            *glyph = MakeGlyph(U' ', cell[c - 1].attr, true);
            continue;
        }
        *glyph = width == 1 ? MakeGlyph(cell[c].ch, cell[c].attr) : StandIn(cell[c], replacement);
    }
}

// A glyph has no padding (screen_diff.h): its bytes are its fields, and
// two glyphs are the same when their eight bytes are.
uint64_t GlyphBits(const Glyph &glyph) {
    uint64_t bits;
    std::memcpy(&bits, &glyph, sizeof bits);
    return bits;
}

// The runs of columns [from, cols) of `row` whose glyphs `now` are not as
// `Unchanged` says they were: whole characters only, a wide character drawn
// with the column it covers.
template <typename Unchanged>
void AppendRuns(const Glyph *now, int from, int cols, int row, Unchanged unchanged,
                std::vector<Run> *out) {
    int c = from;
    while (c < cols) {
        // Unchanged glyphs, most of a row, passed over two at a time.
        while (c + 1 < cols && unchanged(c) && unchanged(c + 1))
            c += 2;
        while (c < cols && unchanged(c))
            ++c;
        if (c == cols)
            break;
        int start = c;
        while (c < cols && !unchanged(c))
            ++c;
        if (now[start].covered)
            --start;
        if (c < cols && now[c].covered)
            ++c;
        if (!out->empty() && out->back().row == row && out->back().col + out->back().count >= start)
            out->back().count = c - out->back().col;
        else
            out->push_back(Run{row, start, c - start});
    }
}

// The runs of columns [from, cols) of `row` whose glyphs differ.
void AppendRowRuns(const Glyph *old, const Glyph *now, int from, int cols, int row,
                   std::vector<Run> *out) {
    AppendRuns(
        now, from, cols, row, [&](int c) { return GlyphBits(old[c]) == GlyphBits(now[c]); }, out);
}

// The runs of `row` that are not blank: compared with the blank glyph's
// bytes, not with a row of blanks.
void AppendRunsFromBlank(const Glyph *now, int from, int cols, int row, std::vector<Run> *out) {
    const uint64_t blank = GlyphBits(kBlankGlyph);
    AppendRuns(
        now, from, cols, row, [&](int c) { return GlyphBits(now[c]) == blank; }, out);
}

// A cell has no padding (console.h) either.
uint64_t CellBits(const Cell &cell) {
    uint64_t bits;
    std::memcpy(&bits, &cell, sizeof bits);
    return bits;
}
constexpr uint64_t kBlankBits = std::bit_cast<uint64_t>(kBlankCell);

bool SameCells(const Cell *a, const Cell *b, size_t count) {
    // A cell has no padding (console.h): its bytes are its fields.
    return std::memcmp(a, b, count * sizeof(Cell)) == 0;
}

void AllRows(const GlyphGrid &grid, std::vector<Run> *out) {
    for (int r = 0; r < grid.rows; ++r)
        out->push_back(Run{r, 0, grid.cols});
}

} // namespace

void LayOutGlyphs(const Frame &frame, GlyphGrid *out) {
    const char32_t replacement = ReplacementChar();
    out->cols = frame.cols;
    out->rows = frame.rows;
    out->glyphs.resize(size_t(frame.cols) * size_t(frame.rows));
    for (int r = 0; r < frame.rows; ++r)
        LayOutRow(&frame.cells[size_t(r) * size_t(frame.cols)], frame.cols, replacement,
                  &out->glyphs[size_t(r) * size_t(frame.cols)]);
}

void ChangedRuns(const GlyphGrid &before, const GlyphGrid &after, std::vector<Run> *out) {
    out->clear();
    if (before.cols != after.cols || before.rows != after.rows) {
        AllRows(after, out);
        return;
    }
    for (int r = 0; r < after.rows; ++r) {
        size_t start = size_t(r) * size_t(after.cols);
        AppendRowRuns(&before.glyphs[start], &after.glyphs[start], 0, after.cols, r, out);
    }
}

const std::vector<Run> &ShownScreen::Update(const Frame &next) {
    runs_.clear();
    // Rows the frame's drawer did not mark are as they were when it was
    // taken last, and so as shown.
    const bool marked = &next == source_ && next.changedRows.size() == size_t(next.rows);
    source_ = &next;
    const size_t cols = size_t(next.cols);
    if (blank_ && next.cols == glyphs_.cols && next.rows == glyphs_.rows &&
        next.cells.size() == cols * size_t(next.rows)) {
        UpdateFromBlank(next);
        return runs_;
    }
    if (next.cols != glyphs_.cols || next.rows != glyphs_.rows ||
        cells_.size() != next.cells.size()) {
        blank_ = false;
        cells_.resize(next.cells.size());
        std::memcpy(cells_.data(), next.cells.data(), next.cells.size() * sizeof(Cell));
        LayOutGlyphs(next, &glyphs_);
        AllRows(glyphs_, &runs_);
        return runs_;
    }
    const char32_t replacement = ReplacementChar();
    row_.resize(cols);
    for (int r = 0; r < next.rows; ++r) {
        if (marked && !next.changedRows[size_t(r)])
            continue;
        const Cell *now = &next.cells[size_t(r) * cols];
        Cell *shown = &cells_[size_t(r) * cols];
        if (SameCells(now, shown, cols))
            continue;
        // The columns before the first changed cell lay out as they did,
        // but for a wide character just before it, which covers it: the
        // rest of the row is laid out again (a changed width moves what
        // each later cell covers) and compared.
        size_t from = 0;
        while (SameCells(now + from, shown + from, 1))
            ++from;
        Glyph *glyphs = &glyphs_.glyphs[size_t(r) * cols];
        if (from > 0 && glyphs[from].covered)
            --from;
        const int count = int(cols - from);
        std::memcpy(shown + from, now + from, size_t(count) * sizeof(Cell));
        LayOutRow(now + from, count, replacement, row_.data() + from);
        AppendRowRuns(glyphs, row_.data(), int(from), next.cols, r, &runs_);
        std::copy(row_.begin() + long(from), row_.end(), glyphs + from);
    }
    return runs_;
}

void ShownScreen::UpdateFromBlank(const Frame &next) {
    // The screen is blank: the frame is taken whole, its cells copied and its
    // layout blanked as bytes, and only the rows that are not blank laid out
    // (in place) and compared.
    blank_ = false;
    const size_t cols = size_t(next.cols);
    const size_t count = next.cells.size();
    CellVector blankCells(cols);
    FillByDoubling(blankCells.data(), cols, kBlankCell);
    const char32_t replacement = ReplacementChar();
    cells_.resize(count);
    std::memcpy(cells_.data(), next.cells.data(), count * sizeof(Cell));
    glyphs_.glyphs.resize(count);
    FillByDoubling(glyphs_.glyphs.data(), count, kBlankGlyph);
    for (int r = 0; r < next.rows; ++r) {
        const Cell *now = &next.cells[size_t(r) * cols];
        if (SameCells(now, blankCells.data(), cols))
            continue;
        // The blank cells on either side lay out as the blank glyphs there
        // already, but for the one after a wide character, which it covers.
        int first = 0, last = next.cols - 1;
        while (CellBits(now[first]) == kBlankBits)
            ++first;
        while (CellBits(now[last]) == kBlankBits)
            --last;
        const int end = std::min(last + 2, next.cols);
        Glyph *row = &glyphs_.glyphs[size_t(r) * cols];
        LayOutRow(now + first, end - first, replacement, row + first);
        AppendRunsFromBlank(row, first, end, r, &runs_);
    }
}

void ShownScreen::Blank(int cols, int rows) {
    // Kept as a mark, not as cells: the next frame is compared with a
    // blank row.
    cells_.clear();
    glyphs_.cols = cols;
    glyphs_.rows = rows;
    glyphs_.glyphs.clear();
    blank_ = true;
    source_ = nullptr;
}

void ShownScreen::Forget() {
    source_ = nullptr;
    blank_ = false;
    cells_.clear();
    glyphs_ = GlyphGrid{};
}

} // namespace console
