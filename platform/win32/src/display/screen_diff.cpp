#include "display/screen_diff.h"

#include <cwchar>

namespace win32 {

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

char32_t ReplacementChar() {
    return ::wcwidth(L'\uFFFD') == 1 ? U'\uFFFD' : U'?';
}

void LayOutGlyphs(const Frame &frame, GlyphGrid *out) {
    const char32_t replacement = ReplacementChar();
    out->cols = frame.cols;
    out->rows = frame.rows;
    out->glyphs.resize(size_t(frame.cols) * size_t(frame.rows));
    Glyph *glyph = out->glyphs.data();
    for (int r = 0; r < frame.rows; ++r) {
        const Cell *cell = &frame.cells[size_t(r) * size_t(frame.cols)];
        for (int c = 0; c < frame.cols; ++c, ++glyph) {
            int width = ColumnsOf(cell[c].ch);
            if (width == 2 && c + 1 < frame.cols) {
                *glyph = Glyph{cell[c].ch, cell[c].attr, false};
                ++c;
                ++glyph;
                *glyph = Glyph{U' ', cell[c - 1].attr, true};
                continue;
            }
            *glyph = Glyph{width == 1 ? cell[c].ch : replacement, cell[c].attr, false};
        }
    }
}

void ChangedRuns(const GlyphGrid &before, const GlyphGrid &after, std::vector<Run> *out) {
    out->clear();
    if (before.cols != after.cols || before.rows != after.rows) {
        for (int r = 0; r < after.rows; ++r)
            out->push_back(Run{r, 0, after.cols});
        return;
    }
    for (int r = 0; r < after.rows; ++r) {
        const Glyph *old = &before.glyphs[size_t(r) * size_t(after.cols)];
        const Glyph *now = &after.glyphs[size_t(r) * size_t(after.cols)];
        int c = 0;
        while (c < after.cols) {
            if (old[c] == now[c]) {
                ++c;
                continue;
            }
            int start = c;
            while (c < after.cols && !(old[c] == now[c]))
                ++c;
            // Whole characters only: a wide character is drawn with the column
            // it covers.
            if (now[start].covered)
                --start;
            if (c < after.cols && now[c].covered)
                ++c;
            if (!out->empty() && out->back().row == r &&
                out->back().col + out->back().count >= start) {
                out->back().count = c - out->back().col;
            } else {
                out->push_back(Run{r, start, c - start});
            }
        }
    }
}

} // namespace win32
