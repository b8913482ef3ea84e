// A module's host watchdog: once armed it counts down, each refresh starts
// the count again, and when the timeout passes without one the module goes
// to its safe state and stays there until reset. There is no timer: the
// module catches up with the clock whenever it is addressed.
#pragma once

#include "rack_memory.h"

#include <chrono>
#include <optional>

namespace rack {

using Clock = std::chrono::steady_clock;

class ModuleWatchdog {
public:
    // Power-up: a watchdog armed in the module's memory starts counting now;
    // a module whose memory says it was in its safe state stays in it.
    void powerUp(const WatchdogConfig &config, bool safeState, Clock::time_point now);

    // True exactly once, when the countdown has run out since the last call:
    // the caller then puts the outputs to their safe values.
    bool catchUp(Clock::time_point now);

    void configure(const WatchdogConfig &config, Clock::time_point now);
    void refresh(Clock::time_point now);
    // Leaves the safe state and starts counting again.
    void reset(Clock::time_point now);

    bool inSafeState() const { return safeState_; }
    // When the countdown runs out; nothing while it is not counting.
    std::optional<Clock::time_point> deadline() const {
        if (!armed() || safeState_)
            return std::nullopt;
        return deadline_;
    }
    // When the countdown ran out, while in the safe state; nothing when the
    // module came up in it.
    std::optional<Clock::time_point> expiredAt() const {
        return safeState_ && expired_ ? std::optional(deadline_) : std::nullopt;
    }

private:
    bool armed() const { return config_.enable == 1 && config_.timeout > 0; }

    WatchdogConfig config_;
    Clock::time_point deadline_{};
    bool safeState_ = false;
    bool expired_ = false; // in the safe state since deadline_, not since power-up
};

} // namespace rack
