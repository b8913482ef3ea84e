// trelvik-rack wdt-test: arms a module's watchdog, stops refreshing it and
// times how long the module takes to reach its safe state.
#include "chosen_link.h"

#include "visible_text.h"
#include "module_facts.h"
#include "subcommands.h"

#include <chrono>
#include <cstdio>
#include <thread>

namespace rack_tool {

namespace {

constexpr const char *kUsage = "usage: trelvik-rack wdt-test SLOT --timeout TENTHS [--link LINK]\n";
constexpr const char *kHelp =
    "Times a module's watchdog trip: records the watchdog's settings and the\n"
    "outputs, arms the watchdog with the timeout (tenths of a second) and stops\n"
    "refreshing it, measures how long the module takes to reach its safe state\n"
    "and whether every output took its safe value, then resets the watchdog and\n"
    "puts the settings and the outputs back. The trip shows as every output at\n"
    "its safe value, read back: where every output stands at its safe value\n"
    "already, channel 0 is moved to another value of its range for the test.\n"
    "A device that any request refreshes cannot be timed this way.\n"
    "Exit status 0 when the module tripped and every output took its safe value,\n"
    "1 otherwise or when the watchdog cannot be set.\n";

using Clock = std::chrono::steady_clock;

int refused(const std::string &reason) {
    std::fprintf(stderr, "trelvik-rack: %s\n", visibleText(reason).c_str());
    return 1;
}

bool safeStateRefusal(const CallResult &result) {
    return !result.ok && safeStateInRefusal(result.reason);
}

} // namespace

int wdtTestCommand(int argc, char **argv) {
    std::string problem;
    std::optional<Arguments> arguments =
        parseArguments(argc, argv, 2, {"--link", "--timeout"}, {}, problem);
    if (!arguments)
        return usageError(problem, kUsage);
    if (arguments->has("--help"))
        return printHelp(kUsage, kHelp);
    const std::vector<std::string> &words = arguments->words;
    std::optional<Place> place = words.size() == 1 ? parsePlace(words[0]) : std::nullopt;
    std::optional<std::string> timeoutText = arguments->option("--timeout");
    const long long tenths = timeoutText ? wholeInteger(*timeoutText).value_or(0) : 0;
    if (!place || place->channel)
        return usageError(words.size() == 1 ? "not a slot: " + words[0] : "", kUsage);
    if (tenths < 1 || tenths > 65535)
        return usageError(timeoutText ? "not a timeout of 1 to 65535 tenths: " + *timeoutText
                                      : "--timeout TENTHS is needed",
                          kUsage);
    int status = 0;
    ChosenLink chosen;
    std::unique_ptr<ModuleLink> opened = openChosenLink(*arguments, kUsage, status, &chosen);
    if (!opened)
        return status;
    ModuleLink &link = *opened;
    const int slot = place->slot;
    std::optional<int> total = channelCount(link, slot, problem);
    if (!total)
        return refused(problem);

    WatchdogSettings before;
    if (CallResult r = link.getWatchdog(slot, before); !r)
        return refused(r.reason);
    std::vector<float> outputs(*total), safe(*total);
    for (int channel = 0; channel < *total; ++channel) {
        CallResult r = link.readOutput(slot, channel, *total, outputs[channel]);
        if (r)
            r = link.readSafe(slot, channel, *total, safe[channel]);
        if (!r)
            return refused(r.reason);
    }
    // The trip shows as every output at its safe value, read without a
    // write: some devices leave the safe state at the next write. That
    // needs an output away from its safe value; where none is, channel 0 is
    // moved to another value of its range for the test (and put back).
    std::string moved;
    bool apart = false;
    for (int channel = 0; channel < *total; ++channel)
        apart = apart || outputs[channel] != safe[channel];
    if (!apart) {
        std::optional<ModuleFacts> facts = learnModule(link, slot, problem);
        if (facts && facts->low && facts->high) {
            float away = safe[0] != *facts->high ? *facts->high : *facts->low;
            if (CallResult r = link.writeOutput(slot, 0, *total, away); !r)
                return refused(safeStateRefusal(r) ? "slot " + std::to_string(slot) +
                                                         " is in its safe state already: Reset "
                                                         "WDT first"
                                                   : r.reason);
            moved = numberText(away) + " " + facts->unit;
            apart = true;
        }
    }
    // A module in its safe state refuses writes: the look where no output
    // stands apart.
    auto tripped = [&](std::string &why) {
        if (!apart) {
            CallResult r = link.writeOutput(slot, 0, *total, outputs[0]);
            why = safeStateRefusal(r) ? "" : r.reason;
            return safeStateRefusal(r);
        }
        for (int channel = 0; channel < *total; ++channel) {
            float value = 0;
            CallResult r = link.readOutput(slot, channel, *total, value);
            // A device that refuses every request once its watchdog expired.
            if (!r && (safeStateInRefusal(r.reason) ||
                       r.reason.find(" answered with Modbus exception ") != std::string::npos))
                return true;
            if (!r) {
                why = r.reason;
                return false;
            }
            if (value != safe[channel])
                return false;
        }
        return true;
    };
    if (!apart) {
        std::string why;
        if (tripped(why) || !why.empty())
            return refused(why.empty() ? "slot " + std::to_string(slot) +
                                             " is in its safe state already: Reset WDT first"
                                       : why);
    }

    // Timed from before the request: the module starts counting once it has
    // it, so the time measured is never shorter than the trip's.
    const Clock::time_point armed = Clock::now();
    if (CallResult r = link.setWatchdog(slot, {1, static_cast<uint32_t>(tenths), 0}); !r)
        return refused("the watchdog of slot " + std::to_string(slot) +
                       " cannot be set: " + r.reason);
    const auto expected = std::chrono::milliseconds(tenths * 100);
    // Well past any trip worth the name.
    const Clock::time_point giveUp = armed + 3 * expected + std::chrono::seconds(5);
    std::optional<Clock::duration> trip;
    std::string lookProblem;
    while (Clock::now() < giveUp) {
        if (tripped(lookProblem)) {
            trip = Clock::now() - armed;
            break;
        }
        if (!lookProblem.empty())
            break;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }

    std::vector<std::string> notSafe;
    for (int channel = 0; trip && channel < *total; ++channel) {
        float value = 0;
        CallResult r = link.readOutput(slot, channel, *total, value);
        if (!r || value != safe[channel])
            notSafe.push_back("channel " + std::to_string(channel) + ": " +
                              (r ? numberText(value) + " " + r.unit + ", not its safe value " +
                                       numberText(safe[channel])
                                 : r.reason));
    }

    // Back as it was: out of the safe state, the settings, then the outputs.
    // Reset WDT starts the test's short timeout again, which can run out
    // before the settings are back (a slow link, a loaded machine): once
    // they are, a second Reset WDT takes the module out of a safe state it
    // may have entered meanwhile.
    std::vector<std::string> notRestored;
    CallResult reset = link.resetWatchdog(slot);
    CallResult settings = link.setWatchdog(slot, before);
    if (reset && settings)
        reset = link.resetWatchdog(slot);
    if (!reset)
        notRestored.push_back("Reset WDT: " + reset.reason);
    if (!settings)
        notRestored.push_back("watchdog settings: " + settings.reason);
    for (int channel = 0; channel < *total; ++channel) {
        if (CallResult r = link.writeOutput(slot, channel, *total, outputs[channel]); !r)
            notRestored.push_back("channel " + std::to_string(channel) + " output: " + r.reason);
    }

    std::printf("Slot %d on %s\n", slot, visibleText(chosen.described()).c_str());
    if (!moved.empty())
        std::printf("Channel 0 set to %s for the test, away from its safe value\n", moved.c_str());
    std::printf("Expected trip time: %.1f s\n", static_cast<double>(tenths) / 10);
    if (trip)
        std::printf("Measured trip time: %.2f s\n", std::chrono::duration<double>(*trip).count());
    else if (!lookProblem.empty())
        std::printf("Measured trip time: none: %s\n", visibleText(lookProblem).c_str());
    else
        std::printf("Measured trip time: none: no safe state within %.1f s\n",
                    std::chrono::duration<double>(giveUp - armed).count());
    if (trip && notSafe.empty())
        std::printf("Outputs: every one took its safe value\n");
    for (const std::string &line : notSafe)
        std::printf("Output not safe: %s\n", visibleText(line).c_str());
    if (notRestored.empty())
        std::printf("Restored: Reset WDT, the watchdog settings (enable %d, timeout %u, mode %d) "
                    "and every output\n",
                    before.enable, before.timeout, before.mode);
    for (const std::string &line : notRestored)
        std::printf("Not restored: %s\n", visibleText(line).c_str());
    return trip && notSafe.empty() && notRestored.empty() ? 0 : 1;
}

} // namespace rack_tool
