// The command line of trelvik-rack's subcommands: options before, after or
// between the words, "--name VALUE" or "--name=VALUE", and numbers read
// whole.
#pragma once

#include <cstdio>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace rack_tool {

struct Arguments {
    std::vector<std::string> words;
    std::map<std::string, std::vector<std::string>> options; // "--link" -> its values, in order
    std::set<std::string> flags;                             // "--json", "--help"

    bool has(const std::string &flag) const { return flags.count(flag) != 0; }
    // The option's last value, if given.
    std::optional<std::string> option(const std::string &name) const;
};

// `valued` options take a value, `flags` take none; "--help" is always a
// flag. A word that starts with '-' and a digit or '.' is a number, so that
// negative values need no "--"; "--" ends the options. Nothing, with
// `problem` said, for an unknown option or one without its value.
std::optional<Arguments> parseArguments(int argc, char **argv, int first,
                                        const std::set<std::string> &valued,
                                        const std::set<std::string> &flags, std::string &problem);

// The whole text as a number, or nothing: "2,5", "5s", "" and " 5" are not
// numbers. A leading '+' is taken.
std::optional<long long> wholeInteger(std::string_view text);
// Finite decimal numbers only.
std::optional<float> wholeFloat(std::string_view text);
std::optional<double> wholeDouble(std::string_view text);

// "SLOT" or "SLOT.CHANNEL".
struct Place {
    int slot = 0;
    std::optional<int> channel;
};
std::optional<Place> parsePlace(std::string_view text);

// The arguments of a subcommand that takes --link LINK and --json, from
// argv[2] on; nothing, with `status` the exit status, after a usage error.
std::optional<Arguments> linkAndJsonArguments(int argc, char **argv, const char *usage,
                                              int &status);

// What a subcommand's file gives the table of subcommands. The usage is its
// lines, each "trelvik-rack NAME ..." and a continuation indented under it,
// every one newline-ended; the help follows it in SUBCOMMAND --help.
struct SubcommandTexts {
    const char *usage;
    const char *help;
};

// The usage lines, the first after "usage: " when `first`, the others under
// it.
void printUsage(std::FILE *to, const char *usage, bool first = true);
// Prints "trelvik-rack: problem" (when given) and the usage on stderr;
// returns 2.
int usageError(const std::string &problem, const char *usage);
// Prints the usage and the help on stdout; returns 0.
int printHelp(const SubcommandTexts &texts);

} // namespace rack_tool
