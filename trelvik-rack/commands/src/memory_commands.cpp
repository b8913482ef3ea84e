// trelvik-rack show and reset: the rack's memory, in its file for the
// built-in rack or over a link.
#include "chosen_link.h"
#include "device_show.h"
#include "rack_layout.h"
#include "rack_memory.h"
#include "rack_table.h"
#include "remote_rack.h"
#include "state_file.h"
#include "subcommands.h"
#include "visible_text.h"

#include <cstdio>

namespace rack_tool {

namespace {

constexpr const char *kShowUsage = "trelvik-rack show [--link LINK]\n";
constexpr const char *kShowHelp =
    "Prints the rack and its stored settings as a table: each channel's power-on\n"
    "and safe values and each module's watchdog settings. On the built-in rack\n"
    "they come from its memory file, which the first line names; over Modbus\n"
    "(the served rack, or real modules that speak docs/modbus-map.md) the\n"
    "present outputs and watchdog state are shown too. On a link with another\n"
    "maker's profile it shows what the module library's calls reach: each\n"
    "module, its watchdog, and each channel's output, power-on and safe values,\n"
    "with the reason where the device keeps or gives none. Exit status 1 when\n"
    "the file is malformed or cannot be read, or when the link fails.\n";
constexpr const char *kResetUsage = "trelvik-rack reset [--link LINK]\n";
constexpr const char *kResetHelp =
    "Restores the factory settings (values 0, watchdogs never set, no module in\n"
    "its safe state); a program already running keeps its present outputs and\n"
    "reads the new settings at its next command. On the built-in rack it writes\n"
    "its memory file, a damaged one set aside first; over a link it says what it\n"
    "reset, and traces it. A device with another maker's profile has no factory\n"
    "reset over Modbus: reset refuses it and changes nothing. Exit status 1 when\n"
    "the memory cannot be written, the link fails or the device has no reset.\n";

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
                file.path().empty() ? "(no home directory)" : visibleText(file.path()).c_str(),
                state);
    printRack(contents.memory, layout);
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
                                         : visibleText(file.path()).c_str());
        return 1;
    }
    return 0;
}

// Over a link, or on the built-in rack's memory file.
int memoryCommand(int argc, char **argv, const char *usage,
                  int (*overLink)(const std::string &, const rack::LinkSpec &),
                  int (*onFile)(const rack::StateFile &, const rack::Layout &),
                  int (*byProfile)(const ChosenLink &)) {
    int status = 0;
    std::optional<ChosenLink> chosen = chooseLinkOption(argc, argv, usage, status);
    if (!chosen)
        return status;
    if (!speaksRackMap(chosen->parsedLink))
        return byProfile(*chosen);
    if (chosen->parsedLink.kind != rack::LinkSpec::Kind::Builtin)
        return overLink(chosen->text, chosen->parsedLink);
    return onFile(rack::StateFile(rack::StateFile::defaultPath()), rack::defaultLayout());
}

} // namespace

const SubcommandTexts showTexts = {kShowUsage, kShowHelp};
const SubcommandTexts resetTexts = {kResetUsage, kResetHelp};

int showCommand(int argc, char **argv) {
    return memoryCommand(argc, argv, kShowUsage, showOverLink, show, showThroughCalls);
}

int resetCommand(int argc, char **argv) {
    return memoryCommand(argc, argv, kResetUsage, resetOverLink, reset, refuseReset);
}

} // namespace rack_tool
