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
           "  --version  print the program's version and exit\n";
}

} // namespace win32
