// trelvik-rack get, set, wdt-reset and wdt-refresh: one library call each,
// for scripts and a technician's shell history.
#include "visible_text.h"
#include "chosen_link.h"
#include "interruption.h"
#include "json_text.h"
#include "module_facts.h"
#include "restore_guard.h"
#include "subcommands.h"

#include <cstdio>
#include <cstring>
#include <limits>

namespace rack_tool {

namespace {

constexpr const char *kGetUsage =
    "trelvik-rack get SLOT.CHANNEL output|poweron|safe [--link LINK] [--json]\n"
    "trelvik-rack get SLOT watchdog [--link LINK] [--json]\n";
constexpr const char *kGetHelp =
    "Reads one value of one module with one call of the module access library,\n"
    "as the dialog's buttons do: a channel's present output, power-on value or\n"
    "safe value, or the module's watchdog settings (the timeout in tenths of a\n"
    "second). The channel count the calls need is asked of the module first.\n"
    "Exit status 0 when done, 1 when refused (the library's reason on stderr), 2\n"
    "for a usage error. --json prints the result as one JSON object.\n";
constexpr const char *kSetUsage =
    "trelvik-rack set SLOT.CHANNEL output|poweron|safe VALUE [--link LINK] [--json]\n"
    "trelvik-rack set SLOT watchdog TENTHS|off [--link LINK] [--json]\n";
constexpr const char *kSetHelp =
    "Writes one value of one module with one call of the module access library,\n"
    "as the dialog's buttons do: a channel's present output, power-on value or\n"
    "safe value, or the module's watchdog timeout in tenths of a second (armed\n"
    "with enable 1 and mode 0, as \"Config WDT\" does; 0 or off disarms it). The\n"
    "channel count the calls need is asked of the module first. Values are read\n"
    "whole (2,5 and 5s are errors); negative values need no \"--\". Exit status 0\n"
    "when done, 1 when refused (the library's reason on stderr), 2 for a usage\n"
    "error. --json prints the result as one JSON object.\n";
constexpr const char *kWdtResetUsage = "trelvik-rack wdt-reset SLOT [--link LINK] [--json]\n";
constexpr const char *kWdtResetHelp =
    "Resets the watchdog of the module in SLOT with one call of the module access\n"
    "library, as \"Reset WDT\" does: a module in its safe state leaves it. Exit\n"
    "status 0 when done, 1 when refused (the library's reason on stderr), 2 for a\n"
    "usage error. --json prints the result as one JSON object.\n";
constexpr const char *kWdtRefreshUsage = "trelvik-rack wdt-refresh SLOT [--link LINK] [--json]\n";
constexpr const char *kWdtRefreshHelp =
    "Refreshes the watchdog of the module in SLOT with one call of the module\n"
    "access library, as \"Refresh WTD\" does: an armed watchdog starts counting\n"
    "its timeout again. Exit status 0 when done, 1 when refused (the library's\n"
    "reason on stderr), 2 for a usage error. --json prints the result as one JSON\n"
    "object.\n";

enum class What { Output, PowerOn, Safe, Watchdog };

std::optional<What> parseWhat(const std::string &word) {
    if (word == "output")
        return What::Output;
    if (word == "poweron" || word == "power-on")
        return What::PowerOn;
    if (word == "safe")
        return What::Safe;
    if (word == "watchdog")
        return What::Watchdog;
    return std::nullopt;
}

const char *whatName(What what) {
    switch (what) {
    case What::Output:
        return "output";
    case What::PowerOn:
        return "poweron";
    case What::Safe:
        return "safe";
    case What::Watchdog:
        break;
    }
    return "watchdog";
}

int refused(const std::string &reason) {
    std::fprintf(stderr, "trelvik-rack: %s\n", visibleText(reason).c_str());
    return 1;
}

int channelValue(ModuleLink &link, const Place &place, What what, std::optional<float> written,
                 bool json) {
    std::string problem;
    std::optional<int> total = channelCount(link, place.slot, problem);
    if (!total)
        return refused(problem);
    const int slot = place.slot, channel = *place.channel;
    float value = written.value_or(0);
    CallResult result;
    switch (what) {
    case What::Output:
        result = written ? link.writeOutput(slot, channel, *total, value)
                         : link.readOutput(slot, channel, *total, value);
        break;
    case What::PowerOn:
        result = written ? link.writePowerOn(slot, channel, *total, value)
                         : link.readPowerOn(slot, channel, *total, value);
        break;
    case What::Safe:
        result = written ? link.writeSafe(slot, channel, *total, value)
                         : link.readSafe(slot, channel, *total, value);
        break;
    case What::Watchdog:
        break;
    }
    if (!result)
        return refused(result.reason);
    if (json)
        std::printf("{\"slot\":%d,\"channel\":%d,\"what\":\"%s\",\"value\":%s,\"unit\":%s}\n", slot,
                    channel, whatName(what), numberText(value).c_str(),
                    jsonString(result.unit).c_str());
    else if (!written)
        std::printf("%s%s%s\n", numberText(value).c_str(), result.unit.empty() ? "" : " ",
                    result.unit.c_str());
    return 0;
}

void printWatchdog(int slot, const WatchdogSettings &settings, bool json) {
    if (json)
        std::printf("{\"slot\":%d,\"enable\":%d,\"timeout\":%u,\"mode\":%d}\n", slot,
                    settings.enable, settings.timeout, settings.mode);
    else
        std::printf("enable %d, timeout %u (%.1f s), mode %d\n", settings.enable, settings.timeout,
                    settings.timeout / 10.0, settings.mode);
}

} // namespace

const SubcommandTexts getTexts = {kGetUsage, kGetHelp};
const SubcommandTexts setTexts = {kSetUsage, kSetHelp};
const SubcommandTexts wdtResetTexts = {kWdtResetUsage, kWdtResetHelp};
const SubcommandTexts wdtRefreshTexts = {kWdtRefreshUsage, kWdtRefreshHelp};

int getCommand(int argc, char **argv) {
    int status = 0;
    std::optional<Arguments> run = linkAndJsonArguments(argc, argv, kGetUsage, status);
    if (!run)
        return status;
    const std::vector<std::string> &words = run->words;
    std::optional<Place> place = words.size() == 2 ? parsePlace(words[0]) : std::nullopt;
    std::optional<What> what = words.size() == 2 ? parseWhat(words[1]) : std::nullopt;
    if (!place || !what || place->channel.has_value() == (*what == What::Watchdog))
        return usageError(words.size() == 2
                              ? "not a place and a value to read: " + words[0] + " " + words[1]
                              : "",
                          kGetUsage);
    std::unique_ptr<ModuleLink> opened = openChosenLink(*run, kGetUsage, status);
    if (!opened)
        return status;
    ModuleLink &link = *opened;
    bool json = run->has("--json");
    if (*what != What::Watchdog)
        return channelValue(link, *place, *what, std::nullopt, json);
    WatchdogSettings settings;
    if (CallResult result = link.getWatchdog(place->slot, settings); !result)
        return refused(result.reason);
    printWatchdog(place->slot, settings, json);
    return 0;
}

namespace {

int set(int argc, char **argv) {
    int status = 0;
    std::optional<Arguments> run = linkAndJsonArguments(argc, argv, kSetUsage, status);
    if (!run)
        return status;
    const std::vector<std::string> &words = run->words;
    std::optional<Place> place = words.size() == 3 ? parsePlace(words[0]) : std::nullopt;
    std::optional<What> what = words.size() == 3 ? parseWhat(words[1]) : std::nullopt;
    if (!place || !what || place->channel.has_value() == (*what == What::Watchdog))
        return usageError(words.size() == 3
                              ? "not a place and a value to write: " + words[0] + " " + words[1]
                              : "",
                          kSetUsage);
    std::optional<float> value;
    std::optional<long long> tenths;
    if (*what == What::Watchdog) {
        tenths = words[2] == "off" ? std::optional<long long>(0) : wholeInteger(words[2]);
        if (!tenths || *tenths < std::numeric_limits<int>::min() ||
            *tenths > std::numeric_limits<int>::max())
            return usageError("not a timeout in tenths of a second: " + words[2], kSetUsage);
    } else if (value = wholeFloat(words[2]); !value) {
        return usageError("not a number: " + words[2], kSetUsage);
    }
    std::unique_ptr<ModuleLink> opened = openChosenLink(*run, kSetUsage, status);
    if (!opened)
        return status;
    ModuleLink &link = *opened;
    bool json = run->has("--json");
    if (*what != What::Watchdog)
        return channelValue(link, *place, *what, value, json);
    // A device may take part of a refused setting (the time but not the
    // enable): the settings it had go back then. Where they cannot be read,
    // the setting is tried all the same.
    RestoreGuard guard(link);
    WatchdogSettings before;
    const bool kept = link.getWatchdog(place->slot, before).ok;
    if (kept)
        guard.keepWatchdog(place->slot, before);
    WatchdogSettings settings{1, static_cast<uint32_t>(*tenths), 0};
    if (CallResult result = link.setWatchdog(place->slot, settings); !result) {
        guard.forgetUnmoved(result, kept ? 1 : 0);
        return refused(result.reason);
    }
    stopIfInterrupted();
    guard.release();
    if (json)
        printWatchdog(place->slot, settings, true);
    return 0;
}

} // namespace

int setCommand(int argc, char **argv) {
    return runInterruptible([&] { return set(argc, argv); });
}

int watchdogActionCommand(int argc, char **argv) {
    bool reset = std::strcmp(argv[1], "wdt-reset") == 0;
    const char *usage = reset ? kWdtResetUsage : kWdtRefreshUsage;
    int status = 0;
    std::optional<Arguments> run = linkAndJsonArguments(argc, argv, usage, status);
    if (!run)
        return status;
    const std::vector<std::string> &words = run->words;
    std::optional<Place> place = words.size() == 1 ? parsePlace(words[0]) : std::nullopt;
    if (!place || place->channel)
        return usageError(words.size() == 1 ? "not a slot: " + words[0] : "", usage);
    std::unique_ptr<ModuleLink> opened = openChosenLink(*run, usage, status);
    if (!opened)
        return status;
    ModuleLink &link = *opened;
    CallResult result = reset ? link.resetWatchdog(place->slot) : link.refreshWatchdog(place->slot);
    if (!result)
        return refused(result.reason);
    if (run->has("--json"))
        std::printf("{\"slot\":%d,\"done\":\"%s\"}\n", place->slot, reset ? "reset" : "refresh");
    return 0;
}

} // namespace rack_tool
