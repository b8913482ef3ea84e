// The exported functions of the module access library. Only these twelve
// names leave the shared library. Each call
// is recorded in the trace (trace_log.h) with its arguments, its result and,
// when it fails, why.

#include <windows.h>

#pragma GCC visibility push(default)
#include "ModuleAccess.h"
#pragma GCC visibility pop

#include "default_link.h"
#include "link_text.h"
#include "module_library.h"
#include "refusal.h"
#include "trace_entry.h"
#include "trace_log.h"

#include <mutex>
#include <optional>

namespace {

// Loading the library reads and connects nothing: the link is chosen at each
// uart_Open, and the built-in rack powers up when it is first opened.
rack::ModuleLibrary library{[] {
                                return rack::Rack(rack::defaultLayout(),
                                                  rack::StateFile(rack::StateFile::defaultPath()),
                                                  &rack::Clock::now);
                            },
                            &rack::findDefaultLink};

// Where calls are traced, decided at the first call (its environment is the
// one the library was loaded in), so that loading the library costs nothing.
const rack::TraceLog &traceLog() {
    static const rack::TraceLog log{rack::TraceLog::configuredPath()};
    return log;
}

// The program calls from one thread; the lock keeps any other caller safe.
std::mutex callLock;

// WCHAR is char16_t here and wchar_t on Windows: both are UTF-16 units.
static_assert(sizeof(WCHAR) == sizeof(char16_t));
const char16_t *utf16(LPCWSTR text) {
    return reinterpret_cast<const char16_t *>(text);
}

// One call on a module, from its arguments to its trace line.
class ModuleCall {
public:
    ModuleCall(std::string_view function, DWORD handle, int slot)
        : trace_(function, library.linkName(handle)), handle_(handle), slot_(slot) {
        trace_.argument("handle", static_cast<long long>(handle)).argument("slot", slot);
    }

    ModuleCall &channel(int channel, int total) {
        trace_.argument("channel", channel).argument("total", total);
        return *this;
    }
    ModuleCall &written(float value) {
        trace_.argument("value", value);
        written_ = value;
        return *this;
    }
    ModuleCall &argument(std::string_view name, int number) {
        trace_.argument(name, number);
        return *this;
    }

    BOOLEAN end(bool success) {
        // The unit is known once the call has reached the module.
        if (written_)
            trace_.value(rack::refusal::number(*written_), library.unit(handle_, slot_));
        traceLog().append(rack::formatTraceLine(trace_.finish(
            success ? "TRUE" : "FALSE", success ? library.note() : library.refusal())));
        return success ? TRUE : FALSE;
    }
    // A read: the value it gave, or the null pointer it was given.
    BOOLEAN end(bool success, const float *value) {
        if (!value)
            trace_.nullArgument("value");
        else if (success)
            trace_.value(rack::refusal::number(*value), library.unit(handle_, slot_));
        return end(success);
    }

    rack::CallTrace &trace() { return trace_; }

private:
    rack::CallTrace trace_;
    DWORD handle_;
    int slot_;
    std::optional<float> written_;
};

} // namespace

extern "C" {

DWORD uart_Open(LPCWSTR connection) {
    std::scoped_lock guard(callLock);
    DWORD handle = library.open(utf16(connection));
    rack::CallTrace trace("uart_Open", library.linkName(handle));
    trace.text("connection", utf16(connection));
    // The empty text's link: where it came from.
    if (!library.openedFrom().empty())
        trace.value("from " + library.openedFrom(), "");
    traceLog().append(rack::formatTraceLine(
        trace.finish(std::to_string(handle), handle ? "" : library.refusal())));
    return handle;
}

BOOLEAN uart_Close(DWORD hPort) {
    std::scoped_lock guard(callLock);
    rack::CallTrace trace("uart_Close", library.linkName(hPort));
    trace.argument("handle", static_cast<long long>(hPort));
    bool closed = library.close(hPort);
    traceLog().append(rack::formatTraceLine(
        trace.finish(closed ? "TRUE" : "FALSE", closed ? "" : library.refusal())));
    return closed ? TRUE : FALSE;
}

BOOLEAN qel_WriteAO(DWORD hPort, int slot, int channel, int totalChannels, float value) {
    std::scoped_lock guard(callLock);
    ModuleCall call("qel_WriteAO", hPort, slot);
    call.channel(channel, totalChannels).written(value);
    return call.end(library.writeOutput(hPort, slot, channel, totalChannels, value));
}

BOOLEAN qel_ReadAO(DWORD hPort, int slot, int channel, int totalChannels, float *value) {
    std::scoped_lock guard(callLock);
    ModuleCall call("qel_ReadAO", hPort, slot);
    call.channel(channel, totalChannels);
    return call.end(library.readOutput(hPort, slot, channel, totalChannels, value), value);
}

BOOLEAN qel_WriteModulePowerOnValueAO(DWORD hPort, int slot, int channel, int totalChannels,
                                      float value) {
    std::scoped_lock guard(callLock);
    ModuleCall call("qel_WriteModulePowerOnValueAO", hPort, slot);
    call.channel(channel, totalChannels).written(value);
    return call.end(library.writePowerOnValue(hPort, slot, channel, totalChannels, value));
}

BOOLEAN qel_ReadModulePowerOnValueAO(DWORD hPort, int slot, int channel, int totalChannels,
                                     float *value) {
    std::scoped_lock guard(callLock);
    ModuleCall call("qel_ReadModulePowerOnValueAO", hPort, slot);
    call.channel(channel, totalChannels);
    return call.end(library.readPowerOnValue(hPort, slot, channel, totalChannels, value), value);
}

BOOLEAN qel_WriteModuleSafeValueAO(DWORD hPort, int slot, int channel, int totalChannels,
                                   float value) {
    std::scoped_lock guard(callLock);
    ModuleCall call("qel_WriteModuleSafeValueAO", hPort, slot);
    call.channel(channel, totalChannels).written(value);
    return call.end(library.writeSafeValue(hPort, slot, channel, totalChannels, value));
}

BOOLEAN qel_ReadModuleSafeValueAO(DWORD hPort, int slot, int channel, int totalChannels,
                                  float *value) {
    std::scoped_lock guard(callLock);
    ModuleCall call("qel_ReadModuleSafeValueAO", hPort, slot);
    call.channel(channel, totalChannels);
    return call.end(library.readSafeValue(hPort, slot, channel, totalChannels, value), value);
}

BOOLEAN qel_SetModuleWDTConfig(DWORD hPort, int slot, int enable, int timeout, int mode) {
    std::scoped_lock guard(callLock);
    ModuleCall call("qel_SetModuleWDTConfig", hPort, slot);
    call.argument("enable", enable).argument("timeout", timeout).argument("mode", mode);
    return call.end(library.setWatchdogConfig(hPort, slot, enable, timeout, mode));
}

BOOLEAN qel_GetModuleWDTConfig(DWORD hPort, int slot, int *enable, DWORD *timeout, int *mode) {
    std::scoped_lock guard(callLock);
    ModuleCall call("qel_GetModuleWDTConfig", hPort, slot);
    // DWORD is unsigned long on Windows: the timeout comes through a uint32_t.
    uint32_t timeoutValue = 0;
    bool success =
        library.getWatchdogConfig(hPort, slot, enable, timeout ? &timeoutValue : nullptr, mode);
    if (success) {
        *timeout = timeoutValue;
        call.trace().value("enable=" + std::to_string(*enable) + " timeout=" +
                               std::to_string(timeoutValue) + " mode=" + std::to_string(*mode),
                           "0.1 s");
    }
    return call.end(success);
}

BOOLEAN qel_ResetModuleWDT(DWORD hPort, int slot) {
    std::scoped_lock guard(callLock);
    return ModuleCall("qel_ResetModuleWDT", hPort, slot).end(library.resetWatchdog(hPort, slot));
}

BOOLEAN qel_RefreshModuleWDT(DWORD hPort, int slot) {
    std::scoped_lock guard(callLock);
    return ModuleCall("qel_RefreshModuleWDT", hPort, slot)
        .end(library.refreshWatchdog(hPort, slot));
}

} // extern "C"
