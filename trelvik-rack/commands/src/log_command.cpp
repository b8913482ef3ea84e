// trelvik-rack log: the module access library's trace.
#include "subcommands.h"
#include "trace_log.h"
#include "trace_printer.h"

#include <string_view>

namespace rack_tool {

namespace {

constexpr const char *kUsage = "trelvik-rack log [--follow] [--csv] [--events] [--frames]\n";
constexpr const char *kHelp =
    "Prints the trace of every call made through the module access library:\n"
    "time, link, function, arguments, result, value and, for every failure, why.\n"
    "--follow keeps printing new calls, --csv gives one row per call, --events\n"
    "shows a served rack's events (watchdog expiries, Reset WDT, rack resets)\n"
    "beside the calls, --frames each Modbus call's request and answer bytes in\n"
    "hex. trelvik-rack --help says where the trace is kept.\n";

} // namespace

const SubcommandTexts logTexts = {kUsage, kHelp};

// The options in any order, each once.
int logCommand(int argc, char **argv) {
    bool follow = false, csv = false, events = false, frames = false;
    for (int i = 2; i < argc; ++i) {
        std::string_view option = argv[i];
        bool &chosen = option == "--follow"   ? follow
                       : option == "--csv"    ? csv
                       : option == "--events" ? events
                                              : frames;
        if ((option != "--follow" && option != "--csv" && option != "--events" &&
             option != "--frames") ||
            chosen)
            return usageError("", kUsage);
        chosen = true;
    }
    return printTrace(rack::TraceLog::configuredPath(), csv, follow, events, frames);
}

} // namespace rack_tool
