// What a command moves on the rack for its own work, kept before it moves
// it and put back, the latest first, on every way out: when the command
// puts it back itself, when it returns early, and when a signal unwinds it.
// Only the library's twelve calls are used, through the command's link.
#pragma once

#include "module_calls.h"

#include <string>
#include <vector>

namespace rack_tool {

// One thing put back, in words ("slot 1 channel 0 output 0 V"), and how.
struct PutBack {
    std::string what;
    CallResult result;
};

class RestoreGuard {
public:
    explicit RestoreGuard(ModuleLink &link) : link_(link) {}
    // Puts back what is still kept and says so on stderr, in one line.
    ~RestoreGuard();
    RestoreGuard(const RestoreGuard &) = delete;
    RestoreGuard &operator=(const RestoreGuard &) = delete;

    // Each value as the command read it, before it writes another; `unit`
    // only for the words.
    void keepOutput(int slot, int channel, int total, float value, const std::string &unit = {});
    void keepPowerOn(int slot, int channel, int total, float value);
    void keepSafe(int slot, int channel, int total, float value);
    // `expiring`: the command lets the watchdog run out, so the module is
    // taken out of its safe state (Reset WDT) before the settings go back,
    // and again after them, since the command's short timeout can run out
    // meanwhile.
    void keepWatchdog(int slot, const WatchdogSettings &settings, bool expiring = false);
    // The latest `count` kept values were not moved after all, when
    // `write` was refused for what it asked (out of range, a module in its
    // safe state): a link that failed or memory not stored may have taken
    // part of it.
    void forgetUnmoved(const CallResult &write, size_t count = 1);
    // The command's work stands: nothing is put back.
    void release() { kept_.clear(); }

    // Puts back everything kept, the latest first, and keeps nothing more.
    std::vector<PutBack> putBack();

private:
    enum class What { Output, PowerOn, Safe, Watchdog };
    struct Kept {
        What what;
        int slot, channel, total;
        float value;
        std::string unit;
        WatchdogSettings watchdog;
        bool expiring;
    };
    void putBack(const Kept &kept, std::vector<PutBack> &done);

    ModuleLink &link_;
    std::vector<Kept> kept_;
};

// "put back slot 1 channel 0 output 0 V; could not put back slot 1
// watchdog settings (enable 0, timeout 0, mode 0): REASON".
std::string putBackLine(const std::vector<PutBack> &done);

} // namespace rack_tool
