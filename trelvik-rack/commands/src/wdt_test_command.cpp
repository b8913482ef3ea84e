// trelvik-rack wdt-test: arms a module's watchdog, stops refreshing it and
// times how long the module takes to reach its safe state.
#include "visible_text.h"
#include "chosen_link.h"
#include "interruption.h"
#include "module_facts.h"
#include "refusal.h"
#include "restore_guard.h"
#include "subcommands.h"

#include <chrono>
#include <cstdio>

namespace rack_tool {

namespace {

constexpr const char *kUsage = "trelvik-rack wdt-test SLOT --timeout TENTHS [--link LINK]\n";
constexpr const char *kHelp =
    "Times a module's watchdog trip: records the watchdog's settings and the\n"
    "outputs, arms the watchdog with the timeout (tenths of a second) and stops\n"
    "refreshing it, measures how long the module takes to reach its safe state\n"
    "and whether every output took its safe value, then resets the watchdog and\n"
    "puts the settings and the outputs back. The trip shows as every output at\n"
    "its safe value, read back: where every output stands at its safe value\n"
    "already, channel 0 is moved to another value of its range for the test.\n"
    "A device that keeps no safe values trips as it answers: every request\n"
    "refused (a Modbus exception, as a WAGO coupler's after expiry); the line\n"
    "\"Trip seen as\" gives the refusal. A device whose watchdog cannot be set or\n"
    "read over Modbus is refused with its reason. A device that any request\n"
    "refreshes cannot be timed this way.\n"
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

std::string inSafeStateAlready(int slot) {
    return "slot " + std::to_string(slot) + " is in its safe state already: Reset WDT first";
}

// One module's test, as its steps find it.
struct TripTest {
    explicit TripTest(ModuleLink &link) : link(link) {}
    ModuleLink &link;
    int slot = 0, total = 0;
    uint32_t tenths = 0;
    WatchdogSettings before;
    std::vector<float> outputs, safe;
    std::string unit;
    // Some output stands away from its safe value, so the trip shows in
    // reads alone.
    bool apart = false;
    std::string moved; // channel 0's value for the test, when it was moved
    // Why the device keeps no safe values, where it keeps none: the trip
    // then shows only as requests refused.
    std::string noSafe;
};

struct Trip {
    std::optional<Clock::duration> after; // since it was armed
    std::string problem;                  // why the looks stopped
    std::string seenAs;                   // the refusal that showed the trip
    // Seen only by one look after a quiet wait: the trip came within this
    // time after the request before, not later.
    bool bounded = false;
    Clock::duration waited{};
};

// The watchdog's settings, the outputs and their safe values as they stand.
bool record(TripTest &test, std::string &problem) {
    // Settings that cannot be read could not be put back.
    if (CallResult r = test.link.getWatchdog(test.slot, test.before); !r) {
        problem = linkFaultInRefusal(r.reason)
                      ? r.reason
                      : "slot " + std::to_string(test.slot) +
                            " has no watchdog the test can set and put back: " + r.reason;
        return false;
    }
    test.outputs.resize(test.total);
    test.safe.resize(test.total);
    for (int channel = 0; channel < test.total; ++channel) {
        CallResult r = test.link.readOutput(test.slot, channel, test.total, test.outputs[channel]);
        if (!r) {
            problem = r.reason;
            return false;
        }
        test.unit = r.unit;
        if (test.noSafe.empty())
            r = test.link.readSafe(test.slot, channel, test.total, test.safe[channel]);
        if (!r && channel == 0 && !linkFaultInRefusal(r.reason)) {
            test.noSafe = r.reason;
            test.apart = true; // reads alone show the refusals
        } else if (!r) {
            problem = r.reason;
            return false;
        }
        test.apart = test.apart || test.outputs[channel] != test.safe[channel];
    }
    return true;
}

// The trip shows as every output at its safe value, read without a write:
// some devices leave the safe state at the next write. That needs an output
// away from its safe value; where none is, channel 0 is moved to another
// value of its range for the test.
bool moveApart(TripTest &test, RestoreGuard &guard, std::string &problem) {
    if (test.apart)
        return true;
    std::optional<ModuleFacts> facts = learnModule(test.link, test.slot, problem);
    if (!facts || !facts->low || !facts->high)
        return true;
    float away = test.safe[0] != *facts->high ? *facts->high : *facts->low;
    guard.keepOutput(test.slot, 0, test.total, test.outputs[0], test.unit);
    if (CallResult r = test.link.writeOutput(test.slot, 0, test.total, away); !r) {
        guard.forgetUnmoved(r);
        problem = safeStateRefusal(r) ? inSafeStateAlready(test.slot) : r.reason;
        return false;
    }
    test.moved = numberText(away) + " " + facts->unit;
    test.apart = true;
    return true;
}

// Whether the module is in its safe state; false with `why` when the look
// itself failed. A module in its safe state refuses writes: the look where
// no output stands apart.
bool tripped(TripTest &test, std::string &why, std::string *seenAs = nullptr) {
    if (!test.apart) {
        CallResult r = test.link.writeOutput(test.slot, 0, test.total, test.outputs[0]);
        why = safeStateRefusal(r) ? "" : r.reason;
        return safeStateRefusal(r);
    }
    for (int channel = 0; channel < test.total; ++channel) {
        float value = 0;
        CallResult r = test.link.readOutput(test.slot, channel, test.total, value);
        // A device that refuses every request once its watchdog expired.
        if (!r &&
            (safeStateInRefusal(r.reason) ||
             r.reason.find(rack::refusal::words::kAnsweredWithException) != std::string::npos)) {
            if (seenAs)
                *seenAs = r.reason;
            return true;
        }
        if (!r) {
            why = r.reason;
            return false;
        }
        if (!test.noSafe.empty() || value != test.safe[channel])
            return false;
    }
    return true;
}

// Arms the watchdog with the test's timeout; every output, which the trip
// moves, and the settings are kept first. The time is taken before the
// request: the module starts counting once it has it, so the time measured
// is never shorter than the trip's.
bool arm(TripTest &test, RestoreGuard &guard, Clock::time_point &armed, std::string &problem) {
    if (!test.apart) {
        std::string why;
        if (tripped(test, why) || !why.empty()) {
            problem = why.empty() ? inSafeStateAlready(test.slot) : why;
            return false;
        }
    }
    const int first = test.moved.empty() ? 0 : 1;
    for (int channel = first; channel < test.total; ++channel)
        guard.keepOutput(test.slot, channel, test.total, test.outputs[channel], test.unit);
    guard.keepWatchdog(test.slot, test.before, true);
    armed = Clock::now();
    if (CallResult r = test.link.setWatchdog(test.slot, {1, test.tenths, 0}); !r) {
        guard.forgetUnmoved(r, test.total - first + 1);
        problem =
            "the watchdog of slot " + std::to_string(test.slot) + " cannot be set: " + r.reason;
        return false;
    }
    return true;
}

// Looks until the module trips, a look fails or well past any trip worth
// the name. A module whose watchdog every request restarts never trips
// while looked at: then it is left alone for a while and looked at once.
Trip waitForTrip(TripTest &test, Clock::time_point armed) {
    const auto expected = std::chrono::milliseconds(test.tenths * 100LL);
    const auto margin = expected + expected / 2 + std::chrono::seconds(1);
    const Clock::time_point giveUp = armed + margin;
    Trip trip;
    while (Clock::now() < giveUp) {
        if (tripped(test, trip.problem, &trip.seenAs)) {
            trip.after = Clock::now() - armed;
            return trip;
        }
        if (!trip.problem.empty())
            return trip;
        pauseFor(std::chrono::milliseconds(10));
    }
    const Clock::time_point quiet = Clock::now();
    pauseFor(margin);
    if (tripped(test, trip.problem, &trip.seenAs)) {
        trip.after = Clock::now() - quiet;
        trip.bounded = true;
    }
    trip.waited = Clock::now() - armed;
    return trip;
}

// The outputs that did not take their safe value, one line each.
std::vector<std::string> checkSafe(TripTest &test) {
    std::vector<std::string> notSafe;
    if (!test.noSafe.empty())
        return notSafe;
    for (int channel = 0; channel < test.total; ++channel) {
        float value = 0;
        CallResult r = test.link.readOutput(test.slot, channel, test.total, value);
        if (!r || value != test.safe[channel])
            notSafe.push_back("channel " + std::to_string(channel) + ": " +
                              (r ? numberText(value) + " " + r.unit + ", not its safe value " +
                                       numberText(test.safe[channel])
                                 : r.reason));
    }
    return notSafe;
}

void printTimes(const TripTest &test, const Trip &trip) {
    if (!test.moved.empty())
        std::printf("Channel 0 set to %s for the test, away from its safe value\n",
                    test.moved.c_str());
    std::printf("Expected trip time: %.1f s\n", static_cast<double>(test.tenths) / 10);
    if (trip.after && trip.bounded)
        std::printf("Measured trip time: at most %.2f s (every request restarted its watchdog: "
                    "seen by one look after a quiet wait)\n",
                    std::chrono::duration<double>(*trip.after).count());
    else if (trip.after)
        std::printf("Measured trip time: %.2f s\n",
                    std::chrono::duration<double>(*trip.after).count());
    else if (!trip.problem.empty())
        std::printf("Measured trip time: none: %s\n", visibleText(trip.problem).c_str());
    else
        std::printf("Measured trip time: none: no safe state within %.1f s\n",
                    std::chrono::duration<double>(trip.waited).count());
    if (trip.after && !trip.seenAs.empty())
        std::printf("Trip seen as: %s\n", visibleText(trip.seenAs).c_str());
}

// Whether everything went back.
bool printPutBack(const TripTest &test, const std::vector<PutBack> &done) {
    bool all = true;
    for (const PutBack &one : done) {
        if (!one.result) {
            std::printf("Not restored: %s: %s\n", visibleText(one.what).c_str(),
                        visibleText(one.result.reason).c_str());
            all = false;
        }
    }
    if (all)
        std::printf("Restored: Reset WDT, the watchdog settings (enable %d, timeout %u, mode %d) "
                    "and every output\n",
                    test.before.enable, test.before.timeout, test.before.mode);
    return all;
}

int wdtTest(int argc, char **argv) {
    std::string problem;
    std::optional<Arguments> arguments =
        parseArguments(argc, argv, 2, {"--link", "--timeout"}, {}, problem);
    if (!arguments)
        return usageError(problem, kUsage);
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
    TripTest test(*opened);
    test.slot = place->slot;
    test.tenths = static_cast<uint32_t>(tenths);
    std::optional<int> total = channelCount(test.link, test.slot, problem);
    if (!total)
        return refused(problem);
    test.total = *total;

    // Declared after the link, so that it puts back while the link is open.
    RestoreGuard guard(test.link);
    Clock::time_point armed;
    if (!record(test, problem) || !moveApart(test, guard, problem) ||
        !arm(test, guard, armed, problem))
        return refused(problem);
    Trip trip = waitForTrip(test, armed);
    std::vector<std::string> notSafe;
    if (trip.after)
        notSafe = checkSafe(test);
    std::vector<PutBack> done = guard.putBack();

    std::printf("Slot %d on %s\n", test.slot, visibleText(chosen.described()).c_str());
    printTimes(test, trip);
    if (trip.after && !test.noSafe.empty())
        std::printf("Outputs: no safe value to compare with: %s\n",
                    visibleText(test.noSafe).c_str());
    else if (trip.after && notSafe.empty())
        std::printf("Outputs: every one took its safe value\n");
    for (const std::string &line : notSafe)
        std::printf("Output not safe: %s\n", visibleText(line).c_str());
    const bool restored = printPutBack(test, done);
    return trip.after && notSafe.empty() && restored ? 0 : 1;
}

} // namespace

const SubcommandTexts wdtTestTexts = {kUsage, kHelp};

int wdtTestCommand(int argc, char **argv) {
    return runInterruptible([&] { return wdtTest(argc, argv); });
}

} // namespace rack_tool
