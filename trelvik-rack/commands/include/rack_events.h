// What happens to a served rack's modules on their own or at a peer's word,
// as events: a watchdog that expires and a module that leaves its safe state
// with Reset WDT, logged by serve and written to the library's trace beside
// the calls, where `trelvik-rack log --events` shows them.
#pragma once

#include "rack.h"
#include "trace_entry.h"
#include "trace_log.h"

#include <array>
#include <functional>
#include <optional>
#include <string>

namespace rack_tool {

// The trace entries' function name for an event.
inline constexpr const char *kEventFunction = "event";

// Appends an event to the trace: `slot` is -1 for the whole rack.
void traceEvent(const std::string &link, int slot, const std::string &what);

class RackEvents {
public:
    // `link` is how clients name the served rack: tcp:127.0.0.1:1502.
    explicit RackEvents(std::string link) : link_(std::move(link)) {}

    // Looks at every module's safe state and says each change since the
    // last look (the first look says which modules are in their safe state).
    void look(rack::Rack &rack, const std::function<void(const std::string &)> &log);

private:
    std::string link_;
    std::array<std::optional<bool>, rack::kSlotCount> safeState_;
};

} // namespace rack_tool
