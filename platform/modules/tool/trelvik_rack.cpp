// trelvik-rack: shows or resets the non-volatile memory of the simulated
// rack, over a link or in its file, serves the rack as a Modbus device, and
// prints the module access library's trace.

#include "link_text.h"
#include "rack_layout.h"
#include "rack_memory.h"
#include "rack_table.h"
#include "remote_rack.h"
#include "serve.h"
#include "state_file.h"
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
    "       trelvik-rack serve [--listen HOST:PORT] [--rtu DEVICE[,BAUD[,PARITY[,DATA[,STOP]]]]]\n"
    "                         [--unit N]\n"
    "       trelvik-rack watch [--link LINK]\n"
    "       trelvik-rack log [--follow] [--csv]\n"
    "       trelvik-rack --help\n";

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
    "          19200,E,8,1) as slave address --unit (default 1), in the\n"
    "          foreground until SIGINT or SIGTERM; its outputs last while it\n"
    "          runs and its watchdogs count in real time\n"
    "  watch   a live view of the rack on the whole terminal: per channel its\n"
    "          present output with a bar on its range, power-on and safe values;\n"
    "          per module its watchdog; q or Escape ends it, r reads it again;\n"
    "          on the built-in rack only its stored memory can be seen\n"
    "  log     print the trace of every call made through the module access\n"
    "          library: time, link, function, arguments, result, value and, for\n"
    "          every failure, why; --follow keeps printing new calls, --csv\n"
    "          gives one row per call\n"
    "  --help  print this text\n"
    "\n"
    "--link LINK shows, resets or watches a rack over Modbus instead (the served rack, or\n"
    "real modules that speak docs/modbus-map.md), with present outputs and\n"
    "watchdog state: tcp:HOST[:PORT] or rtu:DEVICE[,BAUD[,PARITY[,DATA[,STOP]]]],\n"
    "either optionally ending in ,timeout=MS; builtin means the file below.\n"
    "\n"
    "The memory lives in $XDG_STATE_HOME/trelvik/rack.txt\n"
    "(~/.local/state/trelvik/rack.txt when XDG_STATE_HOME is unset or not an\n"
    "absolute path), the trace beside it in trace.log (trace.log.1 holds the\n"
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

// show, reset and watch, on the built-in rack or over --link.
int linkCommand(std::string_view command, int argc, char **argv) {
    std::optional<rack::LinkSpec> link = rack::LinkSpec{};
    std::string text = "builtin";
    if (argc == 4 && std::strcmp(argv[2], "--link") == 0) {
        text = *argv[3] ? argv[3] : rack::defaultLinkText();
        link = rack::parseLinkText(text);
        if (!link)
            return usage(("not a link: " + text).c_str());
    } else if (argc != 2) {
        return usage();
    }
    if (command == "watch")
        return rack_tool::watch(text, *link);
    if (link->kind != rack::LinkSpec::Kind::Builtin)
        return command == "show" ? rack_tool::showOverLink(text, *link)
                                 : rack_tool::resetOverLink(text, *link);
    const rack::Layout &layout = rack::defaultLayout();
    rack::StateFile file(rack::StateFile::defaultPath());
    return command == "show" ? show(file, layout) : reset(file, layout);
}

int serveCommand(int argc, char **argv) {
    rack_tool::ServeOptions options;
    options.listen = *rack::parseListenAddress("127.0.0.1:1502");
    for (int i = 2; i < argc; i += 2) {
        if (i + 1 >= argc)
            return usage();
        std::string_view option = argv[i];
        std::string value = argv[i + 1];
        if (option == "--listen") {
            std::optional<rack::LinkSpec> listen = rack::parseListenAddress(value);
            if (!listen)
                return usage(("not an address to listen on: " + value).c_str());
            options.listen = *listen;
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

// log [--follow] [--csv], the options in any order, each once.
int logCommand(int argc, char **argv) {
    bool follow = false, csv = false;
    for (int i = 2; i < argc; ++i) {
        std::string_view option = argv[i];
        bool &chosen = option == "--follow" ? follow : csv;
        if ((option != "--follow" && option != "--csv") || chosen)
            return usage();
        chosen = true;
    }
    return rack_tool::printTrace(rack::TraceLog::configuredPath(), csv, follow);
}

} // namespace

int main(int argc, char **argv) {
    std::string_view command = argc >= 2 ? argv[1] : "";
    if (command == "show" || command == "reset" || command == "watch")
        return linkCommand(command, argc, argv);
    if (command == "serve")
        return serveCommand(argc, argv);
    if (command == "log")
        return logCommand(argc, argv);
    if (argc == 2 && (command == "--help" || command == "-h")) {
        std::fputs(kUsage, stdout);
        std::fputs("\n", stdout);
        std::fputs(kHelp, stdout);
        return 0;
    }
    return usage();
}
