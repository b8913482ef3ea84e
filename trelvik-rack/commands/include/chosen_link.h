// The link a subcommand works on: --link when given, else the default link
// that the program uses.
#pragma once

#include "link_text.h"
#include "module_calls.h"
#include "tool_arguments.h"

#include <memory>
#include <optional>
#include <string>

namespace rack_tool {

struct ChosenLink {
    std::string text;     // the link's own text: builtin, tcp:..., rtu:...
    std::string source;   // "--link", "TRELVIK_LINK", the link file, or why builtin
    std::string openText; // what uart_Open is given: the text, or "" for the default link
    rack::LinkSpec parsedLink;

    // "tcp:10.0.0.5 (from /home/t/.config/trelvik/link)"
    std::string described() const;
};

// Nothing, with the exit status in `status` (2 for a malformed --link, 1
// for a link file that names no link) and one line on stderr.
std::optional<ChosenLink> chooseLink(const Arguments &arguments, const char *usage, int &status);
// The same for a subcommand that takes --link LINK and nothing else, from
// argv[2] on.
std::optional<ChosenLink> chooseLinkOption(int argc, char **argv, const char *usage, int &status);

// The chosen link opened through the module library; null, with the exit
// status in `status` and one line on stderr, when it cannot be. `chosen`,
// when given, receives the link.
std::unique_ptr<ModuleLink> openChosenLink(const Arguments &arguments, const char *usage,
                                           int &status, ChosenLink *chosen = nullptr);

} // namespace rack_tool
