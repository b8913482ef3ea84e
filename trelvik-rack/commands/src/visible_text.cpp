#include "visible_text.h"

namespace rack_tool {

size_t utf8Length(std::string_view text) {
    if (text.empty())
        return 0;
    const auto byte = [&](size_t i) { return static_cast<unsigned char>(text[i]); };
    const unsigned char lead = byte(0);
    const size_t length = lead < 0x80                   ? 1
                          : lead >= 0xC2 && lead < 0xE0 ? 2
                          : lead >= 0xE0 && lead < 0xF0 ? 3
                          : lead >= 0xF0 && lead < 0xF5 ? 4
                                                        : 0;
    if (length == 0 || length > text.size())
        return 0;
    for (size_t i = 1; i < length; ++i) {
        if ((byte(i) & 0xC0) != 0x80)
            return 0;
    }
    // The second byte's range that leaves out overlong forms (E0, F0),
    // surrogates (ED) and code points past U+10FFFF (F4).
    const unsigned char second = length > 1 ? byte(1) : 0;
    if ((lead == 0xE0 && second < 0xA0) || (lead == 0xED && second >= 0xA0) ||
        (lead == 0xF0 && second < 0x90) || (lead == 0xF4 && second >= 0x90))
        return 0;
    return length;
}

std::string visibleText(std::string_view text) {
    static const char digits[] = "0123456789abcdef";
    std::string shown;
    shown.reserve(text.size());
    for (size_t at = 0; at < text.size();) {
        const size_t length = utf8Length(text.substr(at));
        const unsigned char first = static_cast<unsigned char>(text[at]);
        const unsigned char second = length == 2 ? static_cast<unsigned char>(text[at + 1]) : 0;
        // Printable characters pass; control characters (C0, DEL, C1 as
        // UTF-8) and bytes that are no UTF-8 are shown as escapes, never
        // sent to the terminal.
        const bool control = length == 1 ? first < 0x20 || first == 0x7F
                                         : length == 2 && first == 0xC2 && second < 0xA0;
        if (length != 0 && !control) {
            shown.append(text.substr(at, length));
            at += length;
            continue;
        }
        const size_t escaped = length == 0 ? 1 : length;
        for (size_t i = 0; i < escaped; ++i) {
            const unsigned char byte = static_cast<unsigned char>(text[at + i]);
            shown += "\\x";
            shown += digits[byte >> 4];
            shown += digits[byte & 15];
        }
        at += escaped;
    }
    return shown;
}

} // namespace rack_tool
