#include "rack_events.h"

namespace rack_tool {

void traceEvent(const std::string &link, int slot, const std::string &what) {
    rack::CallTrace trace(kEventFunction, link);
    if (slot >= 0)
        trace.argument("slot", slot);
    rack::TraceLog(rack::TraceLog::configuredPath())
        .append(rack::formatTraceLine(trace.finish("-", what)));
}

void RackEvents::look(rack::Rack &rack, const std::function<void(const std::string &)> &log) {
    for (int slot = 0; slot < rack::kSlotCount; ++slot) {
        bool safe = false;
        std::optional<rack::Clock::duration> timeLeft;
        if (!rack.watchdogState(slot, &safe, &timeLeft))
            continue;
        std::optional<bool> &before = safeState_[slot];
        std::string what;
        if (!before && safe)
            what = "in its safe state since before serve started: writes refused until Reset WDT";
        else if (before && !*before && safe)
            what = "watchdog expired: outputs at their safe values, writes refused until Reset WDT";
        else if (before && *before && !safe)
            what = "left its safe state (Reset WDT)";
        before = safe;
        if (what.empty())
            continue;
        log("slot " + std::to_string(slot) + ": " + what);
        traceEvent(link_, slot, what);
    }
}

} // namespace rack_tool
