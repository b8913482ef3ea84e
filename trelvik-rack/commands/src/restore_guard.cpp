#include "restore_guard.h"

#include "interruption.h"
#include "module_facts.h"

#include <algorithm>
#include <cstdio>

namespace rack_tool {

namespace {

std::string watchdogText(const WatchdogSettings &settings) {
    return "enable " + std::to_string(settings.enable) + ", timeout " +
           std::to_string(settings.timeout) + ", mode " + std::to_string(settings.mode);
}

} // namespace

RestoreGuard::~RestoreGuard() {
    if (kept_.empty())
        return;
    std::string line = putBackLine(putBack());
    if (const int signal = interruptingSignal())
        line = signalName(signal) + ": " + line;
    std::fprintf(stderr, "trelvik-rack: %s\n", line.c_str());
}

void RestoreGuard::keepOutput(int slot, int channel, int total, float value,
                              const std::string &unit) {
    kept_.push_back({What::Output, slot, channel, total, value, unit, {}, false});
}

void RestoreGuard::keepPowerOn(int slot, int channel, int total, float value) {
    kept_.push_back({What::PowerOn, slot, channel, total, value, {}, {}, false});
}

void RestoreGuard::keepSafe(int slot, int channel, int total, float value) {
    kept_.push_back({What::Safe, slot, channel, total, value, {}, {}, false});
}

void RestoreGuard::keepWatchdog(int slot, const WatchdogSettings &settings, bool expiring) {
    kept_.push_back({What::Watchdog, slot, 0, 0, 0, {}, settings, expiring});
}

void RestoreGuard::forgetUnmoved(const CallResult &write, size_t count) {
    if (write || write.reason.empty() || linkFaultInRefusal(write.reason) ||
        write.reason.find("could not be stored") != std::string::npos)
        return;
    kept_.resize(kept_.size() - std::min(count, kept_.size()));
}

std::vector<PutBack> RestoreGuard::putBack() {
    std::vector<PutBack> done;
    // Taken first: a put back that fails is not tried again.
    std::vector<Kept> kept = std::move(kept_);
    kept_.clear();
    for (auto it = kept.rbegin(); it != kept.rend(); ++it)
        putBack(*it, done);
    return done;
}

void RestoreGuard::putBack(const Kept &kept, std::vector<PutBack> &done) {
    const std::string slot = "slot " + std::to_string(kept.slot);
    const std::string channel = slot + " channel " + std::to_string(kept.channel);
    const std::string value = numberText(kept.value) + (kept.unit.empty() ? "" : " " + kept.unit);
    switch (kept.what) {
    case What::Output:
        done.push_back({channel + " output " + value,
                        link_.writeOutput(kept.slot, kept.channel, kept.total, kept.value)});
        return;
    case What::PowerOn:
        done.push_back({channel + " power-on " + value,
                        link_.writePowerOn(kept.slot, kept.channel, kept.total, kept.value)});
        return;
    case What::Safe:
        done.push_back({channel + " safe " + value,
                        link_.writeSafe(kept.slot, kept.channel, kept.total, kept.value)});
        return;
    case What::Watchdog:
        break;
    }
    if (!kept.expiring) {
        done.push_back({slot + " watchdog settings (" + watchdogText(kept.watchdog) + ")",
                        link_.setWatchdog(kept.slot, kept.watchdog)});
        return;
    }
    // Reset WDT restarts the command's short timeout, which can run out
    // before the settings are back (a slow link, a loaded machine): once
    // they are, a second Reset WDT takes the module out of a safe state it
    // may have entered meanwhile.
    CallResult reset = link_.resetWatchdog(kept.slot);
    CallResult settings = link_.setWatchdog(kept.slot, kept.watchdog);
    if (reset && settings)
        reset = link_.resetWatchdog(kept.slot);
    done.push_back({"Reset WDT of " + slot, reset});
    done.push_back({slot + " watchdog settings (" + watchdogText(kept.watchdog) + ")", settings});
}

std::string putBackLine(const std::vector<PutBack> &done) {
    std::string back, notBack;
    for (const PutBack &one : done) {
        if (one.result)
            back += (back.empty() ? "" : ", ") + one.what;
        else
            notBack += (notBack.empty() ? "" : "; ") + one.what + ": " + one.result.reason;
    }
    std::string line;
    if (!back.empty())
        line = "put back " + back;
    if (!notBack.empty())
        line += (line.empty() ? "" : "; ") + std::string("could not put back ") + notBack;
    return line;
}

} // namespace rack_tool
