// UTF-8, written once for every part: the screens read back as text, the
// trace's quoted link texts and the tests' printing of window text.
#pragma once

#include <string>
#include <string_view>

namespace unicode {

// Appends one code point (at most U+10FFFF) as UTF-8, in one append.
inline void AppendUtf8(std::string &out, char32_t c) {
    char b[4];
    size_t n;
    if (c < 0x80) {
        b[0] = char(c);
        n = 1;
    } else if (c < 0x800) {
        b[0] = char(0xC0 | (c >> 6));
        b[1] = char(0x80 | (c & 0x3F));
        n = 2;
    } else if (c < 0x10000) {
        b[0] = char(0xE0 | (c >> 12));
        b[1] = char(0x80 | ((c >> 6) & 0x3F));
        b[2] = char(0x80 | (c & 0x3F));
        n = 3;
    } else {
        b[0] = char(0xF0 | (c >> 18));
        b[1] = char(0x80 | ((c >> 12) & 0x3F));
        b[2] = char(0x80 | ((c >> 6) & 0x3F));
        b[3] = char(0x80 | (c & 0x3F));
        n = 4;
    }
    out.append(b, n);
}

inline std::string Utf8(std::u32string_view points) {
    std::string out;
    for (char32_t c : points)
        AppendUtf8(out, c);
    return out;
}

// UTF-16 as UTF-8, each surrogate pair one code point; a surrogate without
// its other half becomes U+FFFD, as it has no UTF-8 form.
inline std::string Utf8(std::u16string_view units) {
    std::string out;
    for (size_t i = 0; i < units.size(); ++i) {
        char32_t c = units[i];
        if (c >= 0xD800 && c <= 0xDBFF && i + 1 < units.size() && units[i + 1] >= 0xDC00 &&
            units[i + 1] <= 0xDFFF) {
            c = 0x10000 + ((c - 0xD800) << 10) + (char32_t(units[++i]) - 0xDC00);
        } else if (c >= 0xD800 && c <= 0xDFFF) {
            c = 0xFFFD;
        }
        AppendUtf8(out, c);
    }
    return out;
}

} // namespace unicode
