#include "module_calls.h"

#include "loaded_library.h"
#include "trace_entry.h"
#include "trace_log.h"

#include <cstdio>
#include <string_view>

namespace rack_tool {

LoadedLibrary library;

bool loadModuleLibrary() {
    if (library.functions.uart_Open)
        return true;
    // Before the library's first call, which decides where it traces.
    library.trace.start(rack::TraceLog::configuredPath());
    std::function<void *(const char *)> lookup = moduleLibraryLookup();
    if (!lookup)
        return false;
    if (rack::findModuleFunctions(library.functions, lookup))
        return true;
    std::fprintf(stderr, "trelvik-rack: the module access library lacks one of its twelve "
                         "functions\n");
    return false;
}

// One call: its result, and its trace line's reason and unit.
template <typename Call> CallResult ModuleLink::traced(std::string_view function, Call call) {
    library.trace.mark();
    CallResult result;
    result.ok = call() != 0;
    rack::TraceEntry entry = library.trace.take(function, purpose_);
    result.unit = entry.unit;
    if (!result.ok)
        result.reason = !entry.reason.empty() ? entry.reason
                        : !library.trace.readable()
                            ? "the library refused (its trace, which says why, cannot be written)"
                            : "the library refused and its trace says no reason";
    return result;
}

ModuleLink::ModuleLink(const std::string &link) : calls_(library.functions) {
    std::u16string wide(link.begin(), link.end());
    CallResult result = traced("uart_Open", [&] {
        handle_ = calls_.uart_Open(reinterpret_cast<LPCWSTR>(wide.c_str()));
        return handle_;
    });
    openReason_ = result.reason;
}

ModuleLink::~ModuleLink() {
    if (handle_)
        traced("uart_Close", [&] { return calls_.uart_Close(handle_); });
}

CallResult ModuleLink::writeOutput(int slot, int channel, int total, float value) {
    return traced("qel_WriteAO",
                  [&] { return calls_.qel_WriteAO(handle_, slot, channel, total, value); });
}
CallResult ModuleLink::readOutput(int slot, int channel, int total, float &value) {
    return traced("qel_ReadAO",
                  [&] { return calls_.qel_ReadAO(handle_, slot, channel, total, &value); });
}
CallResult ModuleLink::writePowerOn(int slot, int channel, int total, float value) {
    return traced("qel_WriteModulePowerOnValueAO", [&] {
        return calls_.qel_WriteModulePowerOnValueAO(handle_, slot, channel, total, value);
    });
}
CallResult ModuleLink::readPowerOn(int slot, int channel, int total, float &value) {
    return traced("qel_ReadModulePowerOnValueAO", [&] {
        return calls_.qel_ReadModulePowerOnValueAO(handle_, slot, channel, total, &value);
    });
}
CallResult ModuleLink::writeSafe(int slot, int channel, int total, float value) {
    return traced("qel_WriteModuleSafeValueAO", [&] {
        return calls_.qel_WriteModuleSafeValueAO(handle_, slot, channel, total, value);
    });
}
CallResult ModuleLink::readSafe(int slot, int channel, int total, float &value) {
    return traced("qel_ReadModuleSafeValueAO", [&] {
        return calls_.qel_ReadModuleSafeValueAO(handle_, slot, channel, total, &value);
    });
}
CallResult ModuleLink::setWatchdog(int slot, const WatchdogSettings &settings) {
    return traced("qel_SetModuleWDTConfig", [&] {
        return calls_.qel_SetModuleWDTConfig(handle_, slot, settings.enable,
                                             static_cast<int>(settings.timeout), settings.mode);
    });
}
CallResult ModuleLink::getWatchdog(int slot, WatchdogSettings &settings) {
    return traced("qel_GetModuleWDTConfig", [&] {
        DWORD timeout = 0;
        BOOLEAN ok = calls_.qel_GetModuleWDTConfig(handle_, slot, &settings.enable, &timeout,
                                                   &settings.mode);
        settings.timeout = static_cast<uint32_t>(timeout);
        return ok;
    });
}
CallResult ModuleLink::resetWatchdog(int slot) {
    return traced("qel_ResetModuleWDT", [&] { return calls_.qel_ResetModuleWDT(handle_, slot); });
}
CallResult ModuleLink::refreshWatchdog(int slot) {
    return traced("qel_RefreshModuleWDT",
                  [&] { return calls_.qel_RefreshModuleWDT(handle_, slot); });
}

} // namespace rack_tool
