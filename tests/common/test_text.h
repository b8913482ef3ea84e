// Text as the window system holds it, for tests built for both platforms:
// TCHAR is char16_t on this machine's window system and wchar_t on Windows,
// so tests write _T("...") and compare TStrings.
#pragma once

#include <tchar.h>
#include <windows.h>

#include "utf8.h"

#include <string>
#include <string_view>

namespace test {

using TString = std::basic_string<TCHAR>;

// A TCHAR text as UTF-8: a TCHAR is a UTF-16 unit on both platforms.
inline std::string TextUtf8(std::basic_string_view<TCHAR> text) {
    static_assert(sizeof(TCHAR) == sizeof(char16_t));
    return Utf8(std::u16string_view(reinterpret_cast<const char16_t *>(text.data()), text.size()));
}

} // namespace test
