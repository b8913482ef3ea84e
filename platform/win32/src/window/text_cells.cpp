#include "window/text_cells.h"

namespace win32 {

size_t PrevPoint(std::u16string_view text, size_t i) {
    if (i == 0)
        return 0;
    if (i > text.size())
        return text.size();
    if (i >= 2 && IsLowSurrogate(text[i - 1]) && IsHighSurrogate(text[i - 2]))
        return i - 2;
    return i - 1;
}

int CellCount(std::u16string_view text) {
    int n = 0;
    for (size_t i = 0; i < text.size(); TakePoint(text, &i))
        ++n;
    return n;
}

std::u16string_view WithoutPrefixes(std::u16string_view text, std::u16string *storage) {
    if (text.find(u'&') == std::u16string_view::npos)
        return text;
    storage->clear();
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == u'&' && i + 1 < text.size())
            ++i;
        storage->push_back(text[i]);
    }
    return *storage;
}

char32_t VisibleCodePoint(char32_t ch) {
    if (ch < 0x20)
        return 0x2400 + ch; // SYMBOL FOR NULL .. SYMBOL FOR UNIT SEPARATOR
    if (ch == 0x7F)
        return 0x2421; // SYMBOL FOR DELETE
    if ((ch >= 0x80 && ch <= 0x9F) || (ch >= 0xD800 && ch <= 0xDFFF) || ch > 0x10FFFF)
        return 0xFFFD;
    return ch;
}

} // namespace win32
