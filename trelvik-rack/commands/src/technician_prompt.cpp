#include "technician_prompt.h"

#include "interruption.h"
#include "module_facts.h"

#include <algorithm>
#include <cstdio>
#include <set>

namespace rack_tool {

std::optional<KeepAlive> keepArmedWatchdogs(ModuleLink &link,
                                            const std::map<int, WatchdogSettings> &watchdogs,
                                            std::string &problem) {
    std::set<int> slots;
    std::chrono::milliseconds every{-1};
    for (const auto &[slot, watchdog] : watchdogs) {
        if (watchdog.enable == 0)
            continue;
        slots.insert(slot);
        const auto third = std::chrono::milliseconds(
            std::max<long long>(50, static_cast<long long>(watchdog.timeout) * 100 / 3));
        every = every.count() < 0 ? third : std::min(every, third);
        if (CallResult r = link.refreshWatchdog(slot); !r) {
            problem = "the watchdog of slot " + std::to_string(slot) + " is armed (timeout " +
                      fixedText(watchdog.timeout / 10.0, 1) + " s) and cannot be refreshed (" +
                      r.reason +
                      "): it would trip while the check waits for readings; disarm it for "
                      "the check";
            return std::nullopt;
        }
    }
    KeepAlive keepAlive;
    if (slots.empty())
        return keepAlive;
    keepAlive.every = every;
    keepAlive.refresh = [&link, slots] {
        for (int slot : slots)
            link.refreshWatchdog(slot);
    };
    return keepAlive;
}

std::optional<std::string> askTechnician(const std::string &prompt, const KeepAlive &keepAlive) {
    std::fputs(prompt.c_str(), stdout);
    std::fflush(stdout);
    std::optional<std::string> line = readInputLine(keepAlive.every, keepAlive.refresh);
    while (line && !line->empty() && (line->back() == '\r' || line->back() == ' '))
        line->pop_back();
    return line;
}

} // namespace rack_tool
