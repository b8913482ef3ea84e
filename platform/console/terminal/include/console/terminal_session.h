// A full-screen program's hold on its terminal, taken and given back the same
// way by every program on the terminal console: the program and
// trelvik-rack watch.
#pragma once

#include "console/terminal_display.h"

#include <memory>
#include <string>

namespace console::terminal {

// Only the character type from the locale (numbers are read and printed the
// same whatever the user's locale says about them), resizes taken only while
// waiting for input (see the display), the terminal's modes saved so that
// any ending gives them back (terminal_restore.h), and the display opened on
// TERM. Null, with why in *error, when it cannot: the terminal is then as it
// was. Where there is no terminal to draw on, the reason is WhyNoTerminal()'s,
// found without reading the terminal's description a second time when there
// is one.
std::unique_ptr<TerminalDisplay> TakeTerminal(std::string *error);

// Once the display has gone (it gives the terminal back): the saved
// modes put back, what is written flushed, and a terminating signal that
// came meanwhile raised again.
void GiveTerminalBack();

} // namespace console::terminal
