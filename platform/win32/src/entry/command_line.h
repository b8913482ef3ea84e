// What the command line of a program on the terminal window system asks
// for. The program itself takes no arguments: it is its dialog.
#pragma once

#include <string>

namespace win32 {

struct CommandLine {
    enum Request { kRun, kHelp, kVersion, kUsageError };
    Request request = kRun;
    std::string wrongArgument; // for kUsageError: the first one not understood
};

// No arguments: run the dialog; "--help" or "--version" alone: say so; any
// other argument, or one more, is a usage error.
CommandLine ReadCommandLine(int argc, char **argv);

// The help text and the usage line, for the program `name`.
std::string HelpText(const std::string &name);
std::string UsageLine(const std::string &name);

} // namespace win32
