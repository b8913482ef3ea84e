// trelvik-rack config save, diff and apply: a rack's lasting settings kept
// in a TOML file, compared with a rack and written back to one.
#include "visible_text.h"
#include "chosen_link.h"
#include "file_system.h"
#include "interruption.h"
#include "rack_settings.h"
#include "restore_guard.h"
#include "subcommands.h"
#include "trace_entry.h"

#include <chrono>
#include <cstdio>

namespace rack_tool {

namespace {

constexpr const char *kUsage = "trelvik-rack config save|diff|apply FILE [--link LINK]\n";
constexpr const char *kHelp =
    "Keeps a rack's lasting settings in a TOML file: every module's power-on and\n"
    "safe values and its watchdog settings, with the modules' kinds. What a\n"
    "device does not keep is named in the file as not kept, with its reason.\n"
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
    if (!rack::fs::replaceFile(path, text)) {
        const std::string why = rack::fs::whyNotWritable(path);
        return refused("cannot write " + path + (why.empty() ? "" : ": " + why));
    }
    return 0;
}

// What the rack held is kept before each write, so that an apply that does
// not take whole, or that a signal stops, leaves the rack as it was.
int apply(ModuleLink &link, const RackSettings &rack, const RackSettings &file) {
    RestoreGuard guard(link);
    std::vector<std::string> refusals;
    // Only what differs is written: a value the device holds already needs
    // no write, and some devices refuse one (a BK9000 takes no watchdog time
    // while its watchdog runs). What is written is kept first, and forgotten
    // again when the write was refused for what it asked.
    auto write = [&](bool changes, auto keep, auto call, const std::string &what) {
        stopIfInterrupted();
        if (!changes)
            return;
        const bool kept = keep();
        if (CallResult r = call(); !r) {
            guard.forgetUnmoved(r, kept ? 1 : 0);
            refusals.push_back(what + ": " + r.reason);
        }
    };
    for (const ModuleSettings &module : file.modules) {
        // moduleDifferences found the rack's modules alike.
        const ModuleSettings *now = moduleInSlot(rack, module.slot);
        const int slot = module.slot, total = module.channels;
        for (int channel = 0; channel < total; ++channel) {
            std::string where =
                "slot " + std::to_string(slot) + " channel " + std::to_string(channel);
            // keptDifferences found the device keeping all the file has.
            if (!module.powerOn.empty()) {
                const float powerOn = module.powerOn[channel];
                write(
                    !now || now->powerOn[channel] != powerOn,
                    [&] {
                        if (now)
                            guard.keepPowerOn(slot, channel, total, now->powerOn[channel]);
                        return now != nullptr;
                    },
                    [&] { return link.writePowerOn(slot, channel, total, powerOn); },
                    where + " power-on");
            }
            if (!module.safe.empty()) {
                const float safe = module.safe[channel];
                write(
                    !now || now->safe[channel] != safe,
                    [&] {
                        if (now)
                            guard.keepSafe(slot, channel, total, now->safe[channel]);
                        return now != nullptr;
                    },
                    [&] { return link.writeSafe(slot, channel, total, safe); }, where + " safe");
            }
        }
    }
    for (const ModuleSettings &module : file.modules) {
        const ModuleSettings *now = moduleInSlot(rack, module.slot);
        if (!module.watchdogNotKept.empty())
            continue;
        write(
            !now || !(now->watchdog == module.watchdog),
            [&] {
                if (now)
                    guard.keepWatchdog(module.slot, now->watchdog);
                return now != nullptr;
            },
            [&] { return link.setWatchdog(module.slot, module.watchdog); },
            "slot " + std::to_string(module.slot) + " watchdog");
    }
    std::string problem;
    std::optional<RackSettings> after = readRackSettings(link, problem);
    if (!after)
        return refused("the settings were written but cannot be read back: " + problem);
    std::vector<std::string> missed = valueDifferences(*after, file);
    stopIfInterrupted();
    if (missed.empty() && refusals.empty()) {
        guard.release();
        return 0;
    }
    std::fprintf(stderr, "trelvik-rack: %zu settings did not take:\n", missed.size());
    printLines(missed, stderr);
    printLines(refusals, stderr);
    return 1;
}

int config(int argc, char **argv) {
    std::string problem;
    std::optional<Arguments> arguments = parseArguments(argc, argv, 2, {"--link"}, {}, problem);
    if (!arguments)
        return usageError(problem, kUsage);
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
        // What the file has and the device cannot keep is no setting to write.
        if (modules.empty())
            modules = keptDifferences(*rack, *file, true);
        if (!modules.empty()) {
            std::fprintf(stderr,
                         "trelvik-rack: the rack's modules differ from %s; nothing written:\n",
                         visibleText(words[1]).c_str());
            printLines(modules, stderr);
            return 1;
        }
        return apply(link, *rack, *file);
    }
    std::vector<std::string> values = valueDifferences(*rack, *file);
    std::vector<std::string> kept = keptDifferences(*rack, *file);
    values.insert(values.end(), kept.begin(), kept.end());
    printLines(modules, stdout);
    printLines(values, stdout);
    return modules.empty() && values.empty() ? 0 : 1;
}

} // namespace

const SubcommandTexts configTexts = {kUsage, kHelp};

int configCommand(int argc, char **argv) {
    return runInterruptible([&] { return config(argc, argv); });
}

} // namespace rack_tool
