#include "module_calls.h"

#include "loaded_library.h"
#include "system_facts.h"
#include "trace_entry.h"
#include "trace_log.h"

#include <cstdio>
#include <fstream>
#include <type_traits>
#include <string_view>
#include <sys/stat.h>

namespace rack_tool {

ModuleLibraryCalls library;

namespace {

std::streamoff fileSize(const std::string &path) {
    struct stat info;
    return stat(path.c_str(), &info) == 0 ? static_cast<std::streamoff>(info.st_size) : 0;
}

} // namespace

bool ModuleLibraryCalls::findAll(const std::function<void *(const char *name)> &lookup) {
    auto find = [&](const char *name, auto &function) {
        function = reinterpret_cast<std::remove_reference_t<decltype(function)>>(lookup(name));
        return function != nullptr;
    };
    bool all = find("uart_Open", open) && find("uart_Close", close) &&
               find("qel_WriteAO", writeAO) && find("qel_ReadAO", readAO) &&
               find("qel_WriteModulePowerOnValueAO", writePowerOn) &&
               find("qel_ReadModulePowerOnValueAO", readPowerOn) &&
               find("qel_WriteModuleSafeValueAO", writeSafe) &&
               find("qel_ReadModuleSafeValueAO", readSafe) &&
               find("qel_SetModuleWDTConfig", setWDT) && find("qel_GetModuleWDTConfig", getWDT) &&
               find("qel_ResetModuleWDT", resetWDT) && find("qel_RefreshModuleWDT", refreshWDT);
    if (!all) {
        open = nullptr;
        std::fprintf(stderr, "trelvik-rack: the module access library lacks one of its twelve "
                             "functions\n");
    }
    return all;
}

bool loadModuleLibrary() {
    if (library.open)
        return true;
    // The reasons for refusals are read from the trace: with none, or none
    // that can be written, the calls are traced to a file of the tool's own.
    std::string trace = rack::TraceLog::configuredPath();
    if (trace.empty() || !rack::TraceLog(trace).refusal().empty())
        trace = usePrivateTrace();
    library.tracePath = trace;
    return findModuleLibrary(library);
}

void ModuleLibraryCalls::markTraceEnd() const {
    traceEnd_ = fileSize(tracePath);
}

rack::TraceEntry ModuleLibraryCalls::lastEntry(std::string_view function) const {
    rack::TraceEntry found;
    std::ifstream in(tracePath, std::ios::binary);
    if (!in)
        return found;
    // A rotation since began the file anew.
    in.seekg(0, std::ios::end);
    if (in.tellg() < traceEnd_)
        traceEnd_ = 0;
    in.seekg(traceEnd_);
    const std::string process = std::to_string(rack::system::processId());
    std::string line;
    while (std::getline(in, line)) {
        std::optional<rack::TraceEntry> entry = rack::parseTraceLine(line + "\n");
        if (entry && entry->process == process && entry->function == function)
            found = std::move(*entry);
    }
    return found;
}

namespace {

// One call: its result, and its trace line's reason and unit.
template <typename Call> CallResult traced(std::string_view function, Call call) {
    library.markTraceEnd();
    CallResult result;
    result.ok = call() != 0;
    rack::TraceEntry entry = library.lastEntry(function);
    result.unit = entry.unit;
    if (!result.ok)
        result.reason = !entry.reason.empty() ? entry.reason
                        : library.tracePath.empty()
                            ? "the library refused (its trace, which says why, cannot be written)"
                            : "the library refused and its trace says no reason";
    return result;
}

} // namespace

ModuleLink::ModuleLink(const std::string &link) : calls_(library) {
    std::u16string wide(link.begin(), link.end());
    CallResult result = traced("uart_Open", [&] {
        handle_ = calls_.open(reinterpret_cast<LPCWSTR>(wide.c_str()));
        return handle_;
    });
    openReason_ = result.reason;
}

ModuleLink::~ModuleLink() {
    if (handle_)
        calls_.close(handle_);
}

CallResult ModuleLink::writeOutput(int slot, int channel, int total, float value) {
    return traced("qel_WriteAO",
                  [&] { return calls_.writeAO(handle_, slot, channel, total, value); });
}
CallResult ModuleLink::readOutput(int slot, int channel, int total, float &value) {
    return traced("qel_ReadAO",
                  [&] { return calls_.readAO(handle_, slot, channel, total, &value); });
}
CallResult ModuleLink::writePowerOn(int slot, int channel, int total, float value) {
    return traced("qel_WriteModulePowerOnValueAO",
                  [&] { return calls_.writePowerOn(handle_, slot, channel, total, value); });
}
CallResult ModuleLink::readPowerOn(int slot, int channel, int total, float &value) {
    return traced("qel_ReadModulePowerOnValueAO",
                  [&] { return calls_.readPowerOn(handle_, slot, channel, total, &value); });
}
CallResult ModuleLink::writeSafe(int slot, int channel, int total, float value) {
    return traced("qel_WriteModuleSafeValueAO",
                  [&] { return calls_.writeSafe(handle_, slot, channel, total, value); });
}
CallResult ModuleLink::readSafe(int slot, int channel, int total, float &value) {
    return traced("qel_ReadModuleSafeValueAO",
                  [&] { return calls_.readSafe(handle_, slot, channel, total, &value); });
}
CallResult ModuleLink::setWatchdog(int slot, const WatchdogSettings &settings) {
    return traced("qel_SetModuleWDTConfig", [&] {
        return calls_.setWDT(handle_, slot, settings.enable, static_cast<int>(settings.timeout),
                             settings.mode);
    });
}
CallResult ModuleLink::getWatchdog(int slot, WatchdogSettings &settings) {
    return traced("qel_GetModuleWDTConfig", [&] {
        DWORD timeout = 0;
        BOOLEAN ok = calls_.getWDT(handle_, slot, &settings.enable, &timeout, &settings.mode);
        settings.timeout = static_cast<uint32_t>(timeout);
        return ok;
    });
}
CallResult ModuleLink::resetWatchdog(int slot) {
    return traced("qel_ResetModuleWDT", [&] { return calls_.resetWDT(handle_, slot); });
}
CallResult ModuleLink::refreshWatchdog(int slot) {
    return traced("qel_RefreshModuleWDT", [&] { return calls_.refreshWDT(handle_, slot); });
}

} // namespace rack_tool
