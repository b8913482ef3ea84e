#include "profile_calls.h"

#include "module_operations.h"

namespace rack {

std::vector<CallSupport> callSupport(const Profile &profile) {
    using Level = CallSupport::Level;
    std::vector<CallSupport> calls;
    for (std::string_view call : kModuleOperations)
        calls.push_back({call, Level::Carried, {}});
    if (profile.slots == Profile::Slots::RackBlocks)
        return calls;
    auto mark = [&calls](size_t first, size_t count, Level level, const std::string &why) {
        for (size_t i = first; i < first + count; ++i)
            calls[i] = {calls[i].call, level, why};
    };
    if (!profile.modules.front().readAddress)
        mark(3, 1, Level::Refused, profile.modules.front().readReason);
    switch (profile.stored.kind) {
    case ProfileStored::Kind::None:
        mark(4, 4, Level::Refused, profile.stored.reason);
        break;
    case ProfileStored::Kind::Shared:
        mark(6, 1, Level::Partly,
             "power-on and safe values are one register: only the value it holds is accepted");
        break;
    case ProfileStored::Kind::Separate:
        break;
    }
    const ProfileWatchdog &dog = profile.watchdog;
    if (!dog.present) {
        mark(8, 4, Level::Refused, dog.reason);
        return calls;
    }
    std::string steps = std::to_string(dog.unitMs) + " ms steps";
    if (dog.unitMs > 100)
        mark(8, 1, Level::Partly, "counts in " + steps + ": other timeouts are refused");
    if (dog.deviceWide)
        mark(8, 1, Level::Partly, "one watchdog for the whole device, set through any slot");
    if (!dog.refreshReason.empty())
        mark(11, 1, Level::Refused, dog.refreshReason);
    switch (dog.reset) {
    case ProfileWatchdog::Reset::Unsupported:
        mark(10, 1, Level::Refused, dog.resetReason);
        break;
    case ProfileWatchdog::Reset::NextWrite:
        mark(10, 1, Level::Partly,
             "restarts the count; the module leaves its safe state at the next output write");
        break;
    case ProfileWatchdog::Reset::Sequence:
        break;
    }
    return calls;
}

} // namespace rack
