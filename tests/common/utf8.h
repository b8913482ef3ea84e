// UTF-8 for the tests of every folder: screens are read back as UTF-8 rows
// of one code point per cell, and a window's UTF-16 text is printed as UTF-8.
#pragma once

#include <string>
#include <string_view>

namespace test {

// Code points of well-formed UTF-8 (what the screens give).
std::u32string DecodeUtf8(std::string_view utf8);
std::string EncodeUtf8(std::u32string_view text);
// UTF-16 as UTF-8, each surrogate pair one code point.
std::string Utf8(std::u16string_view text);

} // namespace test
