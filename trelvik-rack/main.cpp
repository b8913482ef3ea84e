// trelvik-rack: shows or resets the non-volatile memory of the simulated
// rack, over a link or in its file, serves the rack as a Modbus device, and
// prints the module access library's trace.

#include "chosen_link.h"
#include "link_text.h"
#include "rack_layout.h"
#include "rack_memory.h"
#include "profiles_command.h"
#include "rack_table.h"
#include "remote_rack.h"
#include "serve.h"
#include "state_file.h"
#include "subcommands.h"
#include "tool_arguments.h"
#include "trace_log.h"
#include "trace_printer.h"
#include "watch.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

namespace {

constexpr const char *kUsage =
    "usage: trelvik-rack show [--link LINK] | reset [--link LINK]\n"
    "       trelvik-rack serve [--listen [HOST:]PORT] [--rtu "
    "DEVICE[,BAUD[,PARITY[,DATA[,STOP]]]]]\n"
    "                         [--rtuovertcp [HOST:]PORT] [--unit N]\n"
    "                         [--profile NAME [--modules LIST]]\n"
    "       trelvik-rack watch [--link LINK]\n"
    "       trelvik-rack log [--follow] [--csv] [--events] [--frames]\n"
    "       trelvik-rack link | scan [--link LINK] [--json]\n"
    "       trelvik-rack get|set SLOT[.CHANNEL] WHAT [VALUE] [--link LINK] [--json]\n"
    "       trelvik-rack wdt-reset|wdt-refresh SLOT [--link LINK]\n"
    "       trelvik-rack config save|diff|apply FILE [--link LINK]\n"
    "       trelvik-rack wdt-test SLOT --timeout TENTHS [--link LINK]\n"
    "       trelvik-rack loopcheck SLOT[.CHANNEL]... [OPTIONS]\n"
    "       trelvik-rack registers read|write UNIT:ADDRESS[:COUNT] [VALUE...] [OPTIONS]\n"
    "       trelvik-rack profiles [--check FILE]\n"
    "       trelvik-rack --help | SUBCOMMAND --help\n";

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

constexpr const char *kHelp =
    "Shows or resets the memory of the simulated rack of analog output modules:\n"
    "each channel's power-on and safe values and each module's watchdog settings;\n"
    "or runs the rack as a Modbus device that the module library reaches over a\n"
    "link, as it would reach real modules.\n"
    "\n"
    "  show    print the rack and its stored settings as a table\n"
    "  reset   restore the factory settings (values 0, watchdogs never set, no\n"
    "          module in its safe state); a program already running keeps its\n"
    "          present outputs and reads the new settings at its next command\n"
    "  serve   run the rack as a Modbus TCP server (default 127.0.0.1:1502) and,\n"
    "          with --rtu, a Modbus RTU server on a serial device (default\n"
    "          19200,E,8,1) and, with --rtuovertcp, one taking RTU frames over\n"
    "          TCP connections (as a serial server passes them on), as slave\n"
    "          address --unit (default 1), in the\n"
    "          foreground until SIGINT or SIGTERM; its outputs last while it\n"
    "          runs and its watchdogs count in real time\n"
    "  watch   a live view of the rack on the whole terminal: per channel its\n"
    "          present output with a bar on its range, power-on and safe values;\n"
    "          per module its watchdog; q or Escape ends it, r reads it again;\n"
    "          on the built-in rack only its stored memory can be seen\n"
    "  log     print the trace of every call made through the module access\n"
    "          library: time, link, function, arguments, result, value and, for\n"
    "          every failure, why; --follow keeps printing new calls, --csv\n"
    "          gives one row per call, --events shows a served rack's events\n"
    "          (watchdog expiries, Reset WDT, rack resets) beside the calls,\n"
    "          --frames each Modbus call's request and answer bytes in hex\n"
    "  link    print the link in effect and where it came from\n"
    "  registers\n"
    "          read or write any holding or input registers over a Modbus link\n"
    "  scan    list every slot: module kind, channels, range and unit, watchdog\n"
    "  get, set, wdt-reset, wdt-refresh\n"
    "          one call of the module library each, for scripts\n"
    "  config  save a rack's settings to a TOML file, compare a rack with one,\n"
    "          or apply one\n"
    "  wdt-test  time a module's watchdog trip and check its safe values\n"
    "  loopcheck step channels through test points, record the field readings,\n"
    "          and write a CSV and an HTML report\n"
    "  profiles  list the module profiles (how another maker's device carries\n"
    "          the calls: tcp:HOST,profile=NAME), where each comes from and which\n"
    "          calls it carries; --check FILE prints a profile file's faults\n"
    "  --help  print this text; SUBCOMMAND --help prints that subcommand's own\n"
    "\n"
    "Every subcommand but serve and log works on the program's default link:\n"
    "TRELVIK_LINK, else the first line of " LINK_FILE " that is\n"
    "not a comment (# ...), else the built-in rack when there is no link file; a\n"
    "link file that names no link is refused. --link LINK (or --link=LINK)\n"
    "chooses another: builtin, tcp:HOST[:PORT] or\n"
    "rtu:DEVICE[,BAUD[,PARITY[,DATA[,STOP]]]], either optionally ending in\n"
    ",timeout=MS. show, reset and watch on the built-in rack mean the file below;\n"
    "over Modbus (the served rack, or real modules that speak\n"
    "docs/modbus-map.md) they show present outputs and watchdog state too.\n"
    "\n" MEMORY_FILE ", the trace beside it in trace.log (trace.log.1 holds the\n"
    "one before, kept when it reached 1 MiB); TRELVIK_TRACE=PATH puts the trace\n"
    "elsewhere, TRELVIK_TRACE=off switches it off. Modbus has no\n"
    "authentication: serve on a loopback address unless the network is trusted.\n";

int usage(const char *problem = nullptr) {
    if (problem)
        std::fprintf(stderr, "trelvik-rack: %s\n", problem);
    std::fputs(kUsage, stderr);
    return 2;
}

int show(const rack::StateFile &file, const rack::Layout &layout) {
    rack::StateFile::Contents contents = file.read(layout);
    const char *state = "";
    switch (contents.status) {
    case rack::StateFile::Status::Missing:
        state = " (no file yet: factory settings)";
        break;
    case rack::StateFile::Status::Loaded:
        break;
    case rack::StateFile::Status::Malformed:
        state = " (malformed: the rack sets it aside and uses factory settings)";
        break;
    case rack::StateFile::Status::Unreadable:
        state = " (cannot be read just now: the rack leaves it alone and refuses to change it)";
        break;
    }
    std::printf("Memory: %s%s\n\n",
                file.path().empty() ? "(no home directory)" : file.path().c_str(), state);
    rack_tool::printRack(contents.memory, layout);
    bool usable = contents.status == rack::StateFile::Status::Loaded ||
                  contents.status == rack::StateFile::Status::Missing;
    return usable ? 0 : 1;
}

// A damaged file is set aside first, as the rack does; one that cannot be
// read, or set aside, is left as it is.
int reset(const rack::StateFile &file, const rack::Layout &layout) {
    if (!file.save(rack::factoryMemory(layout), layout)) {
        std::fprintf(stderr, "trelvik-rack: cannot write %s\n",
                     file.path().empty() ? "the rack's memory: no home directory"
                                         : file.path().c_str());
        return 1;
    }
    return 0;
}

// show, reset and watch, on the built-in rack or over a link.
int memoryCommand(std::string_view command, int argc, char **argv) {
    std::string problem;
    std::optional<rack_tool::Arguments> arguments =
        rack_tool::parseArguments(argc, argv, 2, {"--link"}, {}, problem);
    if (!arguments)
        return usage(problem.c_str());
    if (arguments->has("--help"))
        return rack_tool::printHelp(kUsage, kHelp);
    if (!arguments->words.empty())
        return usage();
    int status = 0;
    std::optional<rack_tool::ChosenLink> chosen = rack_tool::chooseLink(*arguments, kUsage, status);
    if (!chosen)
        return status;
    if (command == "watch")
        return rack_tool::watch(chosen->text, chosen->parsedLink);
    if (chosen->parsedLink.kind != rack::LinkSpec::Kind::Builtin)
        return command == "show" ? rack_tool::showOverLink(chosen->text, chosen->parsedLink)
                                 : rack_tool::resetOverLink(chosen->text, chosen->parsedLink);
    const rack::Layout &layout = rack::defaultLayout();
    rack::StateFile file(rack::StateFile::defaultPath());
    return command == "show" ? show(file, layout) : reset(file, layout);
}

int serveCommand(int argc, char **argv) {
    rack_tool::ServeOptions options;
    options.listen = *rack::parseListenAddress("127.0.0.1:1502");
    for (int i = 2; i < argc; i += 2) {
        if (std::strcmp(argv[i], "--help") == 0)
            return rack_tool::printHelp(kUsage, kHelp);
        if (i + 1 >= argc)
            return usage();
        std::string_view option = argv[i];
        std::string value = argv[i + 1];
        if (option == "--listen" || option == "--rtuovertcp") {
            // A bare port is a loopback one.
            if (rack_tool::wholeInteger(value))
                value = "127.0.0.1:" + value;
            std::optional<rack::LinkSpec> listen = rack::parseListenAddress(value);
            if (!listen)
                return usage(("not an address to listen on: " + value).c_str());
            if (option == "--listen")
                options.listen = *listen;
            else
                options.rtuOverTcp = *listen;
        } else if (option == "--profile") {
            options.profile = value;
        } else if (option == "--modules") {
            options.modules = value;
        } else if (option == "--rtu") {
            std::optional<rack::LinkSpec> rtu = rack::parseLinkText("rtu:" + value);
            if (!rtu || rtu->timeoutMs)
                return usage(("not a serial device and its settings: " + value).c_str());
            options.rtu = rtu;
        } else if (option == "--unit") {
            char *end = nullptr;
            long unit = std::strtol(value.c_str(), &end, 10);
            if (value.empty() || *end != '\0' || unit < 1 || unit > 247)
                return usage(("not a slave address from 1 to 247: " + value).c_str());
            options.unit = static_cast<int>(unit);
        } else {
            return usage();
        }
    }
    return rack_tool::serve(options);
}

// log [--follow] [--csv] [--events] [--frames], the options in any order, each once.
int logCommand(int argc, char **argv) {
    bool follow = false, csv = false, events = false, frames = false;
    for (int i = 2; i < argc; ++i) {
        std::string_view option = argv[i];
        if (option == "--help")
            return rack_tool::printHelp(kUsage, kHelp);
        bool &chosen = option == "--follow"   ? follow
                       : option == "--csv"    ? csv
                       : option == "--events" ? events
                                              : frames;
        if ((option != "--follow" && option != "--csv" && option != "--events" &&
             option != "--frames") ||
            chosen)
            return usage();
        chosen = true;
    }
    return rack_tool::printTrace(rack::TraceLog::configuredPath(), csv, follow, events, frames);
}

// Once, before a command that reaches the modules: a trace that cannot be
// written fails no call, but whoever reads it later should know why it is
// empty.
// Not for a command asked only for its help, which reaches nothing.
void sayWhyNoTrace(int argc, char **argv) {
    for (int i = 2; i < argc; ++i)
        if (std::string_view(argv[i]) == "--help" || std::string_view(argv[i]) == "-h")
            return;
    std::string refusal = rack::TraceLog(rack::TraceLog::configuredPath()).refusal();
    if (!refusal.empty())
        std::fprintf(stderr, "trelvik-rack: %s\n", refusal.c_str());
}

} // namespace

int main(int argc, char **argv) {
    std::string_view command = argc >= 2 ? argv[1] : "";
    if (command == "show" || command == "reset" || command == "watch") {
        sayWhyNoTrace(argc, argv);
        return memoryCommand(command, argc, argv);
    }
    if (command == "serve")
        return serveCommand(argc, argv);
    if (command == "log")
        return logCommand(argc, argv);
    if (command == "profiles" && argc == 2)
        return rack_tool::listProfiles();
    if (command == "profiles" && argc == 4 && std::string_view(argv[2]) == "--check")
        return rack_tool::checkProfile(argv[3]);
    using Subcommand = int (*)(int, char **);
    const std::pair<std::string_view, Subcommand> subcommands[] = {
        {"link", rack_tool::linkCommand},
        {"scan", rack_tool::scanCommand},
        {"get", rack_tool::getCommand},
        {"set", rack_tool::setCommand},
        {"wdt-reset", rack_tool::watchdogActionCommand},
        {"wdt-refresh", rack_tool::watchdogActionCommand},
        {"config", rack_tool::configCommand},
        {"wdt-test", rack_tool::wdtTestCommand},
        {"loopcheck", rack_tool::loopcheckCommand},
        {"registers", rack_tool::registersCommand},
    };
    for (const auto &[name, run] : subcommands) {
        if (command == name) {
            sayWhyNoTrace(argc, argv);
            return run(argc, argv);
        }
    }
    if (argc == 2 && (command == "--help" || command == "-h")) {
        std::fputs(kUsage, stdout);
        std::fputs("\n", stdout);
        std::fputs(kHelp, stdout);
        return 0;
    }
    return usage();
}
