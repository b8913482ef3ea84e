// UTF-16 text as the screen shows it: one cell per code point, a surrogate
// pair being one code point, and control characters drawn as pictures.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace win32 {

inline bool IsHighSurrogate(char16_t u) {
    return u >= 0xD800 && u <= 0xDBFF;
}
inline bool IsLowSurrogate(char16_t u) {
    return u >= 0xDC00 && u <= 0xDFFF;
}

// The index after the code point at i (a pair is stepped over whole).
// Inline, as every character drawn steps through it.
inline size_t NextPoint(std::u16string_view text, size_t i) {
    if (i >= text.size())
        return text.size();
    if (IsHighSurrogate(text[i]) && i + 1 < text.size() && IsLowSurrogate(text[i + 1]))
        return i + 2;
    return i + 1;
}
// The index of the code point that ends at i.
size_t PrevPoint(std::u16string_view text, size_t i);
// The code point at i; a lone surrogate is returned as it is.
inline char32_t PointAt(std::u16string_view text, size_t i) {
    char16_t u = text[i];
    if (IsHighSurrogate(u) && i + 1 < text.size() && IsLowSurrogate(text[i + 1]))
        return 0x10000 + ((char32_t(u) - 0xD800) << 10) + (char32_t(text[i + 1]) - 0xDC00);
    return u;
}
// The code point at *i, stepping *i past it: PointAt and NextPoint in one,
// with no surrogate test beyond the first for the basic plane's characters,
// nearly all that is drawn. *i must be inside the text.
inline char32_t TakePoint(std::u16string_view text, size_t *i) {
    const char16_t u = text[*i];
    if (u < 0xD800 || u > 0xDFFF) {
        ++*i;
        return u;
    }
    const char32_t ch = PointAt(text, *i);
    *i = NextPoint(text, *i);
    return ch;
}
// A code point that is safe to put in a cell: C0 controls and DEL become
// their U+2400 pictures, C1 controls and lone surrogates U+FFFD, so that no
// text reaches the terminal as a control sequence.
char32_t VisibleCodePoint(char32_t ch);
// The cells the text takes: its code points.
int CellCount(std::u16string_view text);
// A control's text as shown: "&" marks the next character as a mnemonic and
// is not shown; "&&" shows one "&". Uses `storage` only when there is a mark.
std::u16string_view WithoutPrefixes(std::u16string_view text, std::u16string *storage);

} // namespace win32
