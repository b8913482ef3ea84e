// Whether the process has a terminal it can draw on, asked before anything is
// written to it.
#pragma once

#include <string>

namespace console {

// Empty when standard input and output are a terminal whose type (TERM) is
// known to terminfo and can place the cursor; otherwise why not, as one line
// of text without its end.
std::string WhyNoTerminal();

// The part of WhyNoTerminal() that needs no terminfo: standard input and
// output are a terminal and TERM is set.
std::string WhyNoTerminalDevice();

} // namespace console
