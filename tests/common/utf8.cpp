#include "utf8.h"

#include <unicode_utf8.h>

namespace test {

std::u32string DecodeUtf8(std::string_view utf8) {
    std::u32string out;
    for (size_t i = 0; i < utf8.size();) {
        unsigned char lead = static_cast<unsigned char>(utf8[i]);
        int extra = lead < 0x80 ? 0 : lead < 0xE0 ? 1 : lead < 0xF0 ? 2 : 3;
        char32_t cp = extra == 0 ? lead : lead & (0x3F >> extra);
        for (int k = 1; k <= extra && i + size_t(k) < utf8.size(); ++k)
            cp = cp << 6 | (static_cast<unsigned char>(utf8[i + size_t(k)]) & 0x3F);
        out += cp;
        i += size_t(extra) + 1;
    }
    return out;
}

std::string EncodeUtf8(std::u32string_view points) {
    return unicode::Utf8(points);
}

std::string Utf8(std::u16string_view units) {
    return unicode::Utf8(units);
}

} // namespace test
