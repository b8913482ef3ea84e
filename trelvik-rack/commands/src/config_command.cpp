// trelvik-rack config save, diff and apply: a rack's lasting settings kept
// in a TOML file, compared with a rack and written back to one.
#include "chosen_link.h"
#include "file_system.h"

#include "visible_text.h"
#include "rack_settings.h"
#include "subcommands.h"
#include "trace_entry.h"

#include <chrono>
#include <cstdio>

namespace rack_tool {

namespace {

constexpr const char *kUsage = "usage: trelvik-rack config save|diff|apply FILE [--link LINK]\n";
constexpr const char *kHelp =
    "Keeps a rack's lasting settings in a TOML file: every module's power-on and\n"
    "safe values and its watchdog settings, with the modules' kinds.\n"
    "\n"
    "  save FILE   write the rack's settings to FILE\n"
    "  diff FILE   compare the rack with FILE; exit status 1 and one line per\n"
    "              difference when they differ\n"
    "  apply FILE  write FILE's settings to the rack (values first, watchdogs\n"
    "              last), read every one back and name each that did not take\n"
    "              (exit status 1); refused before anything is written when the\n"
    "              rack's modules differ from the file's\n";

int refused(const std::string &reason) {
    std::fprintf(stderr, "trelvik-rack: %s\n", visibleText(reason).c_str());
    return 1;
}

void printLines(const std::vector<std::string> &lines, std::FILE *to) {
    for (const std::string &line : lines)
        std::fprintf(to, "%s\n", visibleText(line).c_str());
}

int save(ModuleLink &link, const ChosenLink &chosen, const std::string &path) {
    std::string problem;
    std::optional<RackSettings> settings = readRackSettings(link, problem);
    if (!settings)
        return refused(problem);
    std::string text =
        settingsToml(*settings, chosen.text, rack::localTimeText(std::chrono::system_clock::now()));
    // A file beside it renamed over it: a crash leaves the old settings or
    // the new, and a symbolic link in its place is replaced, never followed.
    if (!rack::fs::replaceFile(path, text))
        return refused("cannot write " + path);
    return 0;
}

int apply(ModuleLink &link, const RackSettings &file) {
    std::vector<std::string> refusals;
    for (const ModuleSettings &module : file.modules) {
        for (int channel = 0; channel < module.channels; ++channel) {
            std::string where =
                "slot " + std::to_string(module.slot) + " channel " + std::to_string(channel);
            if (CallResult r = link.writePowerOn(module.slot, channel, module.channels,
                                                 module.powerOn[channel]);
                !r)
                refusals.push_back(where + " power-on: " + r.reason);
            if (CallResult r =
                    link.writeSafe(module.slot, channel, module.channels, module.safe[channel]);
                !r)
                refusals.push_back(where + " safe: " + r.reason);
        }
    }
    for (const ModuleSettings &module : file.modules) {
        if (CallResult r = link.setWatchdog(module.slot, module.watchdog); !r)
            refusals.push_back("slot " + std::to_string(module.slot) + " watchdog: " + r.reason);
    }
    std::string problem;
    std::optional<RackSettings> after = readRackSettings(link, problem);
    if (!after)
        return refused("the settings were written but cannot be read back: " + problem);
    std::vector<std::string> missed = valueDifferences(*after, file);
    if (missed.empty() && refusals.empty())
        return 0;
    std::fprintf(stderr, "trelvik-rack: %zu settings did not take:\n", missed.size());
    printLines(missed, stderr);
    printLines(refusals, stderr);
    return 1;
}

} // namespace

int configCommand(int argc, char **argv) {
    std::string problem;
    std::optional<Arguments> arguments = parseArguments(argc, argv, 2, {"--link"}, {}, problem);
    if (!arguments)
        return usageError(problem, kUsage);
    if (arguments->has("--help"))
        return printHelp(kUsage, kHelp);
    const std::vector<std::string> &words = arguments->words;
    if (words.size() != 2 || (words[0] != "save" && words[0] != "diff" && words[0] != "apply"))
        return usageError("", kUsage);
    std::optional<RackSettings> file;
    if (words[0] != "save" && !(file = readSettingsFile(words[1], problem)))
        return refused(problem);
    int status = 0;
    ChosenLink chosen;
    std::unique_ptr<ModuleLink> opened = openChosenLink(*arguments, kUsage, status, &chosen);
    if (!opened)
        return status;
    ModuleLink &link = *opened;
    if (words[0] == "save")
        return save(link, chosen, words[1]);
    std::optional<RackSettings> rack = readRackSettings(link, problem);
    if (!rack)
        return refused(problem);
    std::vector<std::string> modules = moduleDifferences(*rack, *file);
    if (words[0] == "apply") {
        if (!modules.empty()) {
            std::fprintf(stderr,
                         "trelvik-rack: the rack's modules differ from %s; nothing written:\n",
                         visibleText(words[1]).c_str());
            printLines(modules, stderr);
            return 1;
        }
        return apply(link, *file);
    }
    std::vector<std::string> values = valueDifferences(*rack, *file);
    printLines(modules, stdout);
    printLines(values, stdout);
    return modules.empty() && values.empty() ? 0 : 1;
}

} // namespace rack_tool
