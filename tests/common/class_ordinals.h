// The predefined window classes' ordinals in a dialog template, as Win32
// documents DLGITEMTEMPLATE: what the tests build templates with and expect
// of compiled ones, on this window system and on Windows alike.
#pragma once

#include <windows.h>

namespace test {

constexpr WORD kButton = 0x0080;
constexpr WORD kEdit = 0x0081;
constexpr WORD kStatic = 0x0082;
constexpr WORD kComboBox = 0x0085;

} // namespace test
