// Text that came from a file, a device or a link, made safe to print.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace rack_tool {

// The length of the well-formed UTF-8 character at the front (no overlong
// form, no surrogate, nothing past U+10FFFF), 0 if none.
size_t utf8Length(std::string_view text);

// The text with every control character (C0, DEL, C1) and every byte that is
// no UTF-8 shown as an escape ("\x1b"), so that nothing read from a trace,
// a file or a device reaches the terminal as a command.
std::string visibleText(std::string_view text);

} // namespace rack_tool
