// Plain DLGTEMPLATE/DLGITEMTEMPLATE images built in memory, laid out as a
// resource compiler lays them out (WORD fields, items DWORD-aligned).
#pragma once

#include <windows.h>

#include "class_ordinals.h"

#include <string_view>
#include <vector>

namespace test {

class TemplateBuilder {
public:
    TemplateBuilder(DWORD style, DWORD exStyle, short x, short y, short cx, short cy,
                    std::u16string_view title);
    TemplateBuilder &Item(WORD classOrdinal, WORD id, std::u16string_view text, DWORD style,
                          short x, short y, short cx, short cy);
    LPCDLGTEMPLATEW Get() const { return reinterpret_cast<LPCDLGTEMPLATEW>(words_.data()); }

private:
    void Dword(DWORD v);
    void Text(std::u16string_view s);
    std::vector<WORD> words_;
};

} // namespace test
