// Text as the window system holds it, for tests built for both platforms:
// TCHAR is char16_t on this machine's window system and wchar_t on Windows,
// so tests write _T("...") and compare TStrings.
#pragma once

#include <tchar.h>
#include <windows.h>

#include <string>

namespace test {

using TString = std::basic_string<TCHAR>;

} // namespace test
