#include "console/frame_writer.h"

#include "unicode_utf8.h"

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <climits>
#include <cstring>
#include <cwchar>
#include <langinfo.h>

namespace console {

namespace {

void AppendCharacter(char32_t ch, bool utf8, std::string *out) {
    if (ch < 0x80) {
        out->push_back(char(ch));
        return;
    }
    // In UTF-8 a code point is written without asking the locale; one with
    // no UTF-8 form is left to wcrtomb, which refuses it.
    if (utf8 && ch <= 0x10FFFF && !(ch >= 0xD800 && ch < 0xE000)) {
        unicode::AppendUtf8(*out, ch);
        return;
    }
    // In the locale's own encoding.
    char bytes[MB_LEN_MAX];
    std::mbstate_t state{};
    size_t n = std::wcrtomb(bytes, wchar_t(ch), &state);
    if (n == size_t(-1))
        out->push_back('?');
    else
        out->append(bytes, n);
}

// A non-negative number in decimal, written at `to`; its length.
size_t WriteNumber(int n, char *to) {
    // A row or a column: nearly always one or two digits.
    if (n >= 0 && n < 10) {
        to[0] = char('0' + n);
        return 1;
    }
    if (n >= 10 && n < 100) {
        to[0] = char('0' + n / 10);
        to[1] = char('0' + n % 10);
        return 2;
    }
    char digits[12];
    size_t length = 0;
    do {
        digits[length++] = char('0' + n % 10);
        n /= 10;
    } while (n > 0);
    for (size_t i = 0; i < length; ++i)
        to[i] = digits[length - 1 - i];
    return length;
}

// Cells skipped within a row are written again rather than moved over when
// there are at most this many: a move costs more bytes.
constexpr int kShortGap = 4;

// Whether the cells [from, to) of `row` can be written as they are, with the
// attributes `attr` already on: one column each.
bool PlainGap(const GlyphGrid &glyphs, int row, int from, int to, int attr) {
    for (int c = from; c <= to && c < glyphs.cols; ++c) {
        const Glyph &g = glyphs.At(c, row);
        if (g.covered || (c < to && (g.attr != attr || g.lineDrawing)))
            return false;
    }
    return true;
}

// Whether the glyph is an ASCII character in the attributes `attr`, neither
// covered nor drawn with the line-drawing set: on a little-endian machine,
// one test of its bytes (character, attributes, the two flags).
bool AsciiIn(const Glyph &glyph, int attr) {
    if constexpr (std::endian::native == std::endian::little && offsetof(Glyph, attr) == 4 &&
                  offsetof(Glyph, covered) == 5 && offsetof(Glyph, lineDrawing) == 6) {
        uint64_t bits;
        std::memcpy(&bits, &glyph, sizeof bits);
        return (bits & 0x00FF'FFFF'FFFF'FF80ull) == uint64_t(uint8_t(attr)) << 32;
    }
    return glyph.ch < 0x80 && glyph.attr == attr && !glyph.covered && !glyph.lineDrawing;
}

} // namespace

FrameWriter::FrameWriter(TerminalStrings strings) : strings_(std::move(strings)) {}

void FrameWriter::Forget() {
    row_ = col_ = attr_ = cursorShown_ = lineDrawing_ = -1;
}

void FrameWriter::Clear(std::string *out) {
    SetLineDrawing(false, out);
    SetAttrs(kAttrNormal, out);
    *out += strings_.clear;
    row_ = col_ = 0;
}

void FrameWriter::MoveTo(int row, int col, std::string *out) {
    if (row == row_ && col == col_)
        return;
    if (strings_.ansiMoves) {
        char move[32] = "\033[";
        size_t n = 2;
        n += WriteNumber(row + 1, move + n);
        move[n++] = ';';
        n += WriteNumber(col + 1, move + n);
        move[n++] = 'H';
        out->append(move, n);
    } else {
        *out += strings_.move(row, col);
    }
    row_ = row;
    col_ = col;
}

void FrameWriter::SetLineDrawing(bool on, std::string *out) {
    if (lineDrawing_ == int(on))
        return;
    *out += on ? strings_.enterLineDrawing : strings_.exitLineDrawing;
    lineDrawing_ = int(on);
}

void FrameWriter::SetAttrs(uint8_t attr, std::string *out) {
    if (attr == attr_)
        return;
    // Changing attributes may leave the line-drawing set on some terminals;
    // it is left first, so that its state stays known.
    SetLineDrawing(false, out);
    size_t i = attr & 0x0F;
    if (!attrCached_[i]) {
        attrCache_[i] = strings_.attrs(uint8_t(i));
        attrCached_[i] = true;
    }
    *out += attrCache_[i];
    attr_ = attr;
}

void FrameWriter::Write(const GlyphGrid &glyphs, const std::vector<Run> &runs, int caretCol,
                        int caretRow, std::string *out) {
    const char *codeset = nl_langinfo(CODESET);
    const bool utf8 = codeset != nullptr && std::strcmp(codeset, "UTF-8") == 0;
    size_t cells = 0;
    for (const Run &run : runs)
        cells += size_t(run.count);
    out->reserve(out->size() + cells * 3 + 64);
    for (const Run &run : runs) {
        const int end = std::min(run.col + run.count, glyphs.cols);
        const Glyph *row = &glyphs.At(0, run.row);
        // A cell that is not the terminal's last one can scroll the screen.
        const int lastSafe =
            strings_.lastCellScrolls && run.row == glyphs.rows - 1 ? glyphs.cols - 1 : glyphs.cols;
        // Nearly every cell: where the cursor is, in the attributes on, one
        // column wide and not drawn with the line-drawing set.
        auto plain = [&](int c) {
            const Glyph &glyph = row[c];
            return c == col_ && run.row == row_ && glyph.attr == attr_ && lineDrawing_ == 0 &&
                   !glyph.lineDrawing && !glyph.covered && c < lastSafe &&
                   !(c + 1 < glyphs.cols && row[c + 1].covered);
        };
        for (int c = run.col; c < end; ++c) {
            const Glyph &glyph = row[c];
            if (plain(c)) {
                if (glyph.ch >= 0x80) {
                    AppendCharacter(glyph.ch, utf8, out);
                    ++col_;
                } else {
                    // A stretch of ASCII, appended at once. The cursor moves
                    // with it and the line-drawing set stays off, so only the
                    // glyphs are looked at, each glyph's bytes at once.
                    const int limit = std::min(end, lastSafe);
                    char ascii[128];
                    size_t n = 0;
                    for (; c < limit && n < sizeof ascii && AsciiIn(row[c], attr_); ++c)
                        ascii[n++] = char(row[c].ch);
                    // A covered glyph is not ASCII, so only the last one
                    // taken can be the left half of a wide character.
                    if (n > 0 && c < glyphs.cols && row[c].covered) {
                        --n;
                        --c;
                    }
                    col_ += int(n);
                    out->append(ascii, n);
                    --c;
                }
                if (col_ >= glyphs.cols)
                    row_ = col_ = -1;
                continue;
            }
            if (glyph.covered)
                continue;
            if (strings_.lastCellScrolls && run.row == glyphs.rows - 1 && c == glyphs.cols - 1)
                continue;
            if (run.row == row_ && c > col_ && c - col_ <= kShortGap && lineDrawing_ == 0 &&
                PlainGap(glyphs, row_, col_, c, attr_)) {
                for (; col_ < c; ++col_)
                    AppendCharacter(glyphs.At(col_, row_).ch, utf8, out);
            }
            MoveTo(run.row, c, out);
            SetAttrs(glyph.attr, out);
            if (glyph.lineDrawing && strings_.lineDrawing) {
                auto [byte, inSet] = strings_.lineDrawing(glyph.ch);
                SetLineDrawing(inSet, out);
                out->push_back(byte);
            } else {
                SetLineDrawing(false, out);
                AppendCharacter(glyph.ch, utf8, out);
            }
            bool wide = c + 1 < glyphs.cols && glyphs.At(c + 1, run.row).covered;
            col_ += wide ? 2 : 1;
            // At the right margin the terminal's next move is its own affair.
            if (col_ >= glyphs.cols)
                row_ = col_ = -1;
        }
    }
    bool caret = caretCol >= 0 && caretRow >= 0 && caretCol < glyphs.cols && caretRow < glyphs.rows;
    if (caret)
        MoveTo(caretRow, caretCol, out);
    if (cursorShown_ != int(caret)) {
        *out += caret ? strings_.showCursor : strings_.hideCursor;
        cursorShown_ = int(caret);
    }
}

} // namespace console
