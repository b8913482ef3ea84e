// trelvik-rack: shows or resets the non-volatile memory of the simulated
// rack, over a link or in its file, serves the rack as a Modbus device, and
// prints the module access library's trace.
//
// Every subcommand is one row of the table below: dispatch, the general
// help and each SUBCOMMAND --help come from it.

#include "serve.h"
#include "subcommands.h"
#include "tool_arguments.h"
#include "trace_log.h"
#include "visible_text.h"
#include "watch.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>

namespace {

using rack_tool::SubcommandTexts;

// Whether a subcommand's calls are traced: if so, a trace that cannot be
// written is said before it runs.
enum class Traced { Yes, No };

struct Subcommand {
    const char *name;
    const SubcommandTexts &texts; // its usage and help, kept in its own file
    const char *summary;          // its line in the general help
    Traced traced;
    int (*run)(int argc, char **argv); // the whole command line, its name in argv[1]
};

// In the order of the general help.
const Subcommand kSubcommands[] = {
    {"show", rack_tool::showTexts, "print the rack and its stored settings as a table", Traced::Yes,
     rack_tool::showCommand},
    {"reset", rack_tool::resetTexts, "restore the factory settings", Traced::Yes,
     rack_tool::resetCommand},
    {"serve", rack_tool::serveTexts,
     "run the rack as a Modbus TCP server and, with --rtu, an RTU one", Traced::No,
     rack_tool::serveCommand},
    {"watch", rack_tool::watchTexts, "a live view of the rack on the whole terminal", Traced::Yes,
     rack_tool::watchCommand},
    {"log", rack_tool::logTexts, "print the trace of the calls made through the module library",
     Traced::No, rack_tool::logCommand},
    {"link", rack_tool::linkTexts, "print the link in effect and where it came from", Traced::Yes,
     rack_tool::linkCommand},
    {"scan", rack_tool::scanTexts,
     "list every slot: module kind, channels, range and unit, watchdog", Traced::Yes,
     rack_tool::scanCommand},
    {"get", rack_tool::getTexts, "read one value of a module, with one call of the module library",
     Traced::Yes, rack_tool::getCommand},
    {"set", rack_tool::setTexts, "write one value of a module, with one call of the module library",
     Traced::Yes, rack_tool::setCommand},
    {"wdt-reset", rack_tool::wdtResetTexts, "reset a module's watchdog, as \"Reset WDT\" does",
     Traced::Yes, rack_tool::watchdogActionCommand},
    {"wdt-refresh", rack_tool::wdtRefreshTexts,
     "refresh a module's watchdog, as \"Refresh WTD\" does", Traced::Yes,
     rack_tool::watchdogActionCommand},
    {"config", rack_tool::configTexts,
     "keep a rack's settings in a TOML file: save, compare with, apply", Traced::Yes,
     rack_tool::configCommand},
    {"wdt-test", rack_tool::wdtTestTexts, "time a module's watchdog trip and check its safe values",
     Traced::Yes, rack_tool::wdtTestCommand},
    {"loopcheck", rack_tool::loopcheckTexts,
     "step channels through test points; a CSV and an HTML report", Traced::Yes,
     rack_tool::loopcheckCommand},
    {"discover", rack_tool::discoverTexts,
     "find the Modbus devices on a line, behind a host or on a range of hosts", Traced::No,
     rack_tool::discoverCommand},
    {"readdress", rack_tool::readdressTexts,
     "give a device on a bus a new unit address, where its profile names it", Traced::No,
     rack_tool::readdressCommand},
    {"dossier", rack_tool::dossierTexts,
     "a loop check's dossier: every tag's status, and its records verified", Traced::No,
     rack_tool::dossierCommand},
    {"registers", rack_tool::registersTexts,
     "read or write any holding or input registers over a Modbus link", Traced::Yes,
     rack_tool::registersCommand},
    {"profiles", rack_tool::profilesTexts, "list the module profiles, or check a profile file",
     Traced::No, rack_tool::profilesCommand},
};

// Where each system keeps the link file and the memory, for the help text.
#ifdef _WIN32
#define LINK_FILE "%LOCALAPPDATA%\\trelvik\\link"
#define MEMORY_FILE "The memory lives in %LOCALAPPDATA%\\trelvik\\rack.txt"
#else
#define LINK_FILE "$XDG_CONFIG_HOME/trelvik/link"
#define MEMORY_FILE                                                                                \
    "The memory lives in $XDG_STATE_HOME/trelvik/rack.txt\n"                                       \
    "(~/.local/state/trelvik/rack.txt when XDG_STATE_HOME is unset or not an\n"                    \
    "absolute path)"
#endif

constexpr const char *kHelpUsage = "trelvik-rack --help | SUBCOMMAND --help\n";
constexpr const char *kAbout =
    "Shows or resets the memory of the simulated rack of analog output modules:\n"
    "each channel's power-on and safe values and each module's watchdog settings;\n"
    "or runs the rack as a Modbus device that the module library reaches over a\n"
    "link, as it would reach real modules.\n";
constexpr const char *kLinksAndFiles =
    "Every subcommand but serve, log and discover works on the program's default\n"
    "link: TRELVIK_LINK, else the first line of " LINK_FILE "\n"
    "that is not a comment (# ...), else the built-in rack when there is no link\n"
    "file; a link file that names no link is refused. --link LINK (or --link=LINK)\n"
    "chooses another: builtin, tcp:HOST[:PORT] or\n"
    "rtu:DEVICE[,BAUD[,PARITY[,DATA[,STOP]]]], either optionally ending in\n"
    ",timeout=MS. show, reset and watch on the built-in rack mean the file below;\n"
    "over Modbus (the served rack, or real modules that speak\n"
    "docs/modbus-map.md) they show present outputs and watchdog state too.\n"
    "\n" MEMORY_FILE ", the trace beside it in trace.log (trace.log.1 holds the\n"
    "one before, kept when it reached 1 MiB); TRELVIK_TRACE=PATH puts the trace\n"
    "elsewhere, TRELVIK_TRACE=off switches it off. Modbus has no\n"
    "authentication: serve on a loopback address unless the network is trusted.\n";

// Every subcommand's usage, then how to ask for help.
void printGeneralUsage(std::FILE *to) {
    bool first = true;
    for (const Subcommand &subcommand : kSubcommands) {
        rack_tool::printUsage(to, subcommand.texts.usage, first);
        first = false;
    }
    rack_tool::printUsage(to, kHelpUsage, false);
}

int printGeneralHelp() {
    printGeneralUsage(stdout);
    std::printf("\n%s\n", kAbout);
    int width = 0;
    for (const Subcommand &subcommand : kSubcommands)
        width = std::max(width, static_cast<int>(std::strlen(subcommand.name)));
    for (const Subcommand &subcommand : kSubcommands)
        std::printf("  %-*s  %s\n", width, subcommand.name, subcommand.summary);
    std::printf("  %-*s  print this text; SUBCOMMAND --help prints that subcommand's own\n\n%s",
                width, "--help", kLinksAndFiles);
    return 0;
}

int generalUsageError() {
    printGeneralUsage(stderr);
    return 2;
}

// --help or -h among a subcommand's arguments, before any "--".
bool asksForHelp(int argc, char **argv) {
    for (int i = 2; i < argc && std::string_view(argv[i]) != "--"; ++i)
        if (std::string_view(argv[i]) == "--help" || std::string_view(argv[i]) == "-h")
            return true;
    return false;
}

// Once, before a command that reaches the modules: a trace that cannot be
// written fails no call, but whoever reads it later should know why it is
// empty.
void sayWhyNoTrace() {
    std::string refusal = rack::TraceLog(rack::TraceLog::configuredPath()).refusal();
    if (!refusal.empty())
        std::fprintf(stderr, "trelvik-rack: %s\n", rack_tool::visibleText(refusal).c_str());
}

} // namespace

int main(int argc, char **argv) {
    std::string_view name = argc >= 2 ? argv[1] : "";
    if (argc == 2 && (name == "--help" || name == "-h"))
        return printGeneralHelp();
    const Subcommand *found = std::find_if(std::begin(kSubcommands), std::end(kSubcommands),
                                           [name](const Subcommand &s) { return name == s.name; });
    if (found == std::end(kSubcommands))
        return generalUsageError();
    // Asked only for its help, a subcommand reaches nothing.
    if (asksForHelp(argc, argv))
        return rack_tool::printHelp(found->texts);
    if (found->traced == Traced::Yes)
        sayWhyNoTrace();
    return found->run(argc, argv);
}
