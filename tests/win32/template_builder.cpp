#include "template_builder.h"

namespace test {

TemplateBuilder::TemplateBuilder(DWORD style, DWORD exStyle, short x, short y, short cx, short cy,
                                 std::u16string_view title) {
    Dword(style);
    Dword(exStyle);
    words_.push_back(0); // cdit, counted by Item()
    for (short v : {x, y, cx, cy})
        words_.push_back(WORD(v));
    words_.push_back(0); // no menu
    words_.push_back(0); // the predefined dialog class
    Text(title);
    if (style & DS_SETFONT) {
        words_.push_back(8);
        Text(u"System");
    }
}

TemplateBuilder &TemplateBuilder::Item(WORD classOrdinal, WORD id, std::u16string_view text,
                                       DWORD style, short x, short y, short cx, short cy) {
    if (words_.size() % 2)
        words_.push_back(0); // DWORD alignment
    Dword(style);
    Dword(0);
    for (short v : {x, y, cx, cy})
        words_.push_back(WORD(v));
    words_.push_back(id);
    words_.push_back(0xFFFF);
    words_.push_back(classOrdinal);
    Text(text);
    words_.push_back(0); // no creation data
    ++words_[4];         // cdit
    return *this;
}

void TemplateBuilder::Dword(DWORD v) {
    words_.push_back(WORD(v & 0xFFFF));
    words_.push_back(WORD(v >> 16));
}

void TemplateBuilder::Text(std::u16string_view s) {
    words_.insert(words_.end(), s.begin(), s.end());
    words_.push_back(0);
}

} // namespace test
