#include "entry/command_line.h"

#include <cstring>

namespace win32 {

CommandLine ReadCommandLine(int argc, char **argv) {
    CommandLine line;
    if (argc <= 1)
        return line;
    if (argc == 2 && std::strcmp(argv[1], "--help") == 0) {
        line.request = CommandLine::kHelp;
    } else if (argc == 2 && std::strcmp(argv[1], "--version") == 0) {
        line.request = CommandLine::kVersion;
    } else {
        line.request = CommandLine::kUsageError;
        // "--help --version": the second is the one too many.
        bool firstKnown =
            std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "--version") == 0;
        line.wrongArgument = argv[firstKnown ? 2 : 1];
    }
    return line;
}

std::string UsageLine(const std::string &name) {
    return "usage: " + name + " [--help | --version]";
}

std::string HelpText(const std::string &name) {
    return "Usage: " + name +
           " [--help | --version]\n"
           "Shows the program's dialog in this terminal until it is closed.\n"
           "\n"
           "  --help     print this help and exit\n"
           "  --version  print the program's version and exit\n"
           "\n"
           "The modules are reached over the link that TRELVIK_LINK names; else over\n"
           "the one on the first line of $XDG_CONFIG_HOME/trelvik/link (default\n"
           "~/.config/trelvik/link) that is not a comment; else, when there is no link\n"
           "file, the built-in rack. A link file that names no link is refused, and\n"
           "every command then fails. `trelvik-rack link` prints the link in effect.\n"
           "Why a command failed is in the trace, $XDG_STATE_HOME/trelvik/trace.log\n"
           "(default ~/.local/state/trelvik/trace.log; TRELVIK_TRACE=PATH puts it\n"
           "elsewhere): `trelvik-rack log` prints it.\n";
}

} // namespace win32
