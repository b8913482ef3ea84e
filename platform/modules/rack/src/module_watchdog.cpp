#include "module_watchdog.h"

namespace rack {

namespace {

using Tenths = std::chrono::duration<int64_t, std::deci>;

} // namespace

void ModuleWatchdog::powerUp(const WatchdogConfig &config, bool safeState, Clock::time_point now) {
    safeState_ = safeState;
    expired_ = false;
    configure(config, now);
}

bool ModuleWatchdog::catchUp(Clock::time_point now) {
    if (!armed() || safeState_ || now < deadline_)
        return false;
    safeState_ = true;
    expired_ = true;
    return true;
}

void ModuleWatchdog::configure(const WatchdogConfig &config, Clock::time_point now) {
    config_ = config;
    refresh(now);
}

void ModuleWatchdog::refresh(Clock::time_point now) {
    if (armed())
        deadline_ = now + Tenths(config_.timeout);
}

void ModuleWatchdog::reset(Clock::time_point now) {
    safeState_ = false;
    refresh(now);
}

} // namespace rack
