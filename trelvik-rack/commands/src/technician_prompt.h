// Asking the technician while outputs stand at a test point: an armed
// watchdog would trip while the technician reads the meter, so the
// watchdogs of the modules under check are refreshed as the prompt waits.
#pragma once

#include "module_calls.h"

#include <chrono>
#include <functional>
#include <map>
#include <optional>
#include <string>

namespace rack_tool {

struct KeepAlive {
    std::chrono::milliseconds every{-1}; // negative: nothing to refresh
    std::function<void()> refresh;
};

// The armed ones among `watchdogs` (by slot), each refreshed once now and
// then a third of its timeout apart; nothing, with `problem`, when one
// cannot be refreshed.
std::optional<KeepAlive> keepArmedWatchdogs(ModuleLink &link,
                                            const std::map<int, WatchdogSettings> &watchdogs,
                                            std::string &problem);

// One line from the technician after the prompt, without trailing blanks;
// nothing at the end of the input. A signal while it waits unwinds the
// command (Interrupted).
std::optional<std::string> askTechnician(const std::string &prompt,
                                         const KeepAlive &keepAlive = {});

} // namespace rack_tool
