// trelvik-rack watch: a full-screen live view of a rack on the terminal.
#pragma once

#include "link_text.h"
#include "tool_arguments.h"

#include <string>

namespace rack_tool {

// Runs until q, Escape or a terminating signal. The built-in rack (a builtin
// link) shows its stored memory. Exit status 1, with one line on stderr,
// without a terminal or when the link cannot be opened. A link with another
// maker's profile is read through the module library, opened with
// `openText` (uart_Open's text).
int watch(const std::string &text, const rack::LinkSpec &link, const std::string &openText);

// The subcommand: its texts for the table of subcommands, and --link read
// for watch().
extern const SubcommandTexts watchTexts;
int watchCommand(int argc, char **argv);

} // namespace rack_tool
