// trelvik-rack's help and usage: each subcommand's own, from the same table
// as the dispatch.
#include "test_support.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sstream>

namespace {

using rack_test::runProgram;
using rack_test::TempDir;
using testing::HasSubstr;
using testing::Not;
using testing::StartsWith;

// In the order of the general help.
const char *const kSubcommands[] = {
    "show",     "reset",     "serve",     "watch",       "log",      "link",     "scan",
    "get",      "set",       "wdt-reset", "wdt-refresh", "config",   "wdt-test", "loopcheck",
    "discover", "readdress", "dossier",   "registers",   "profiles",
};

// What only the general usage and help say.
constexpr const char *kGeneralUsage = "trelvik-rack --help | SUBCOMMAND --help";
constexpr const char *kGeneralHelp = "Every subcommand but serve, log and discover";

// The subcommands that the usage lines (those before the first blank line)
// name, in order, once each.
std::vector<std::string> namedInUsage(const std::string &text) {
    std::vector<std::string> names;
    std::istringstream lines(text.substr(0, text.find("\n\n")));
    for (std::string line; std::getline(lines, line);) {
        const std::string program = "trelvik-rack ";
        size_t at = line.find(program);
        if (at == std::string::npos)
            continue;
        std::string name = line.substr(at + program.size());
        name = name.substr(0, name.find(' '));
        if (names.empty() || names.back() != name)
            names.push_back(name);
    }
    return names;
}

rack_test::ChildResult run(const TempDir &home, const std::vector<std::string> &arguments) {
    std::vector<std::string> argv = {TRELVIK_RACK_PATH};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    return runProgram(home.path(), argv);
}

TEST(TrelvikRackHelp, EverySubcommandPrintsItsOwnUsageAndHelp) {
    TempDir home;
    for (const std::string name : kSubcommands) {
        rack_test::ChildResult help = run(home, {name, "--help"});
        EXPECT_EQ(help.exitStatus, 0) << name << help.err;
        EXPECT_EQ(help.err, "") << name;
        EXPECT_THAT(help.out, StartsWith("usage: trelvik-rack " + name + " ")) << name;
        EXPECT_EQ(namedInUsage(help.out), std::vector<std::string>{name}) << help.out;
        EXPECT_THAT(help.out, Not(HasSubstr(kGeneralUsage))) << name;
        EXPECT_THAT(help.out, Not(HasSubstr(kGeneralHelp))) << name;
        // More than the usage: a text of its own.
        EXPECT_GT(help.out.size(), help.out.find("\n\n") + 2 + 40) << help.out;
    }
}

TEST(TrelvikRackHelp, TheGeneralHelpHasEverySubcommandsUsageAndSummary) {
    TempDir home;
    rack_test::ChildResult help = run(home, {"--help"});
    EXPECT_EQ(help.exitStatus, 0);
    std::vector<std::string> expected(std::begin(kSubcommands), std::end(kSubcommands));
    expected.push_back("--help");
    EXPECT_EQ(namedInUsage(help.out), expected) << help.out;
    for (const std::string name : kSubcommands)
        EXPECT_THAT(help.out, HasSubstr("\n  " + name + " ")) << name;
    EXPECT_THAT(help.out, HasSubstr(kGeneralHelp));
}

// --help wins wherever it stands among the options, as -h does, but not
// after "--", where it is a word; a usage error prints the subcommand's own
// usage only.
TEST(TrelvikRackHelp, HelpAndUsageErrorsOfOneSubcommand) {
    struct Case {
        std::vector<std::string> arguments;
        int status;
        const char *usageOf; // the subcommand whose usage alone is printed
    };
    const Case cases[] = {
        {{"get", "-h"}, 0, "get"},
        {{"set", "1.0", "output", "--help"}, 0, "set"},
        {{"serve", "--listen", "1502", "--help"}, 0, "serve"},
        {{"log", "--csv", "-h"}, 0, "log"},
        {{"profiles", "--check", "x.toml", "--help"}, 0, "profiles"},
        {{"show", "--", "--help"}, 2, "show"},
        {{"show", "extra"}, 2, "show"},
        {{"reset", "--link"}, 2, "reset"},
        {{"watch", "extra"}, 2, "watch"},
        {{"serve", "--bogus", "x"}, 2, "serve"},
        {{"log", "--tail"}, 2, "log"},
        {{"profiles", "--bogus"}, 2, "profiles"},
        {{"link", "extra"}, 2, "link"},
        {{"scan", "--bogus"}, 2, "scan"},
        {{"get", "1"}, 2, "get"},
        {{"set"}, 2, "set"},
        {{"wdt-reset"}, 2, "wdt-reset"},
        {{"wdt-refresh", "1.0"}, 2, "wdt-refresh"},
        {{"config", "load", "x"}, 2, "config"},
        {{"wdt-test", "1"}, 2, "wdt-test"},
        {{"loopcheck"}, 2, "loopcheck"},
        {{"dossier", "status"}, 2, "dossier"},
    };
    TempDir home;
    for (const Case &c : cases) {
        rack_test::ChildResult result = run(home, c.arguments);
        const std::string what = testing::PrintToString(c.arguments);
        EXPECT_EQ(result.exitStatus, c.status) << what << result.err;
        const std::string &printed = c.status == 0 ? result.out : result.err;
        EXPECT_EQ(c.status == 0 ? result.err : result.out, "") << what;
        EXPECT_THAT(printed, HasSubstr("usage: trelvik-rack " + std::string(c.usageOf) + " "))
            << what;
        EXPECT_EQ(namedInUsage(printed), std::vector<std::string>{c.usageOf}) << printed;
    }
}

TEST(TrelvikRackHelp, AnUnknownSubcommandGetsTheGeneralUsage) {
    TempDir home;
    for (const std::vector<std::string> &arguments : std::vector<std::vector<std::string>>{
             {}, {"bogus"}, {"bogus", "--help"}, {"--help", "show"}, {"Show"}}) {
        rack_test::ChildResult result = run(home, arguments);
        const std::string what = testing::PrintToString(arguments);
        EXPECT_EQ(result.exitStatus, 2) << what;
        EXPECT_EQ(result.out, "") << what;
        EXPECT_THAT(result.err, HasSubstr(kGeneralUsage)) << what;
    }
}

} // namespace
