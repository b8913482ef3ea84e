#include "module_calls.h"

#include "trace_entry.h"
#include "trace_log.h"

#include <ModuleAccess.h>

#include <cstdio>
#include <cstdlib>
#include <dlfcn.h>
#include <fstream>
#include <string_view>
#include <sys/stat.h>
#include <unistd.h>

namespace rack_tool {

// The twelve functions, found by name as the program finds them.
class ModuleLibraryCalls {
public:
    decltype(&uart_Open) open = nullptr;
    decltype(&uart_Close) close = nullptr;
    decltype(&qel_WriteAO) writeAO = nullptr;
    decltype(&qel_ReadAO) readAO = nullptr;
    decltype(&qel_WriteModulePowerOnValueAO) writePowerOn = nullptr;
    decltype(&qel_ReadModulePowerOnValueAO) readPowerOn = nullptr;
    decltype(&qel_WriteModuleSafeValueAO) writeSafe = nullptr;
    decltype(&qel_ReadModuleSafeValueAO) readSafe = nullptr;
    decltype(&qel_SetModuleWDTConfig) setWDT = nullptr;
    decltype(&qel_GetModuleWDTConfig) getWDT = nullptr;
    decltype(&qel_ResetModuleWDT) resetWDT = nullptr;
    decltype(&qel_RefreshModuleWDT) refreshWDT = nullptr;

    std::string tracePath;

    // The trace line this process's last call of `function` left, read from
    // where the trace ended before the call.
    rack::TraceEntry lastEntry(std::string_view function) const;
    void markTraceEnd() const;

private:
    mutable std::streamoff traceEnd_ = 0;
};

namespace {

ModuleLibraryCalls library;
std::string privateTrace;

void removePrivateTrace() {
    if (!privateTrace.empty())
        unlink(privateTrace.c_str());
}

template <typename Function> bool find(void *handle, const char *name, Function &function) {
    // A library preloaded in its place (LD_PRELOAD) comes first.
    void *address = dlsym(RTLD_DEFAULT, name);
    if (!address && handle)
        address = dlsym(handle, name);
    function = reinterpret_cast<Function>(address);
    return function != nullptr;
}

std::string besideTheTool(const std::string &name) {
    char path[4096];
    ssize_t length = readlink("/proc/self/exe", path, sizeof path - 1);
    if (length <= 0)
        return name;
    std::string directory(path, static_cast<size_t>(length));
    return directory.substr(0, directory.rfind('/') + 1) + name;
}

std::streamoff fileSize(const std::string &path) {
    struct stat info;
    return stat(path.c_str(), &info) == 0 ? static_cast<std::streamoff>(info.st_size) : 0;
}

} // namespace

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
    const std::string process = std::to_string(getpid());
    std::string line;
    while (std::getline(in, line)) {
        std::optional<rack::TraceEntry> entry = rack::parseTraceLine(line + "\n");
        if (entry && entry->process == process && entry->function == function)
            found = std::move(*entry);
    }
    return found;
}

bool loadModuleLibrary() {
    if (library.open)
        return true;
    std::string trace = rack::TraceLog::configuredPath();
    if (trace.empty()) {
        const char *directory = std::getenv("TMPDIR");
        std::string name = std::string(directory && *directory ? directory : "/tmp") +
                           "/trelvik-rack-trace-XXXXXX";
        int fd = mkstemp(name.data());
        if (fd >= 0) {
            close(fd);
            privateTrace = trace = name;
            setenv("TRELVIK_TRACE", name.c_str(), 1);
            std::atexit(removePrivateTrace);
        }
    }
    library.tracePath = trace;
    // A library preloaded in its place (LD_PRELOAD) is used as it is.
    void *handle = nullptr;
    if (!dlsym(RTLD_DEFAULT, "uart_Open")) {
        handle = dlopen("libdiroro.so", RTLD_NOW | RTLD_LOCAL);
        // Beside the tool, named in full: a sanitizer's dlopen looks in its
        // own runtime's search path, not the tool's.
        if (!handle)
            handle = dlopen(besideTheTool("libdiroro.so").c_str(), RTLD_NOW | RTLD_LOCAL);
        if (!handle) {
            std::fprintf(stderr, "trelvik-rack: cannot load the module access library: %s\n",
                         dlerror());
            return false;
        }
    }
    bool all = find(handle, "uart_Open", library.open) &&
               find(handle, "uart_Close", library.close) &&
               find(handle, "qel_WriteAO", library.writeAO) &&
               find(handle, "qel_ReadAO", library.readAO) &&
               find(handle, "qel_WriteModulePowerOnValueAO", library.writePowerOn) &&
               find(handle, "qel_ReadModulePowerOnValueAO", library.readPowerOn) &&
               find(handle, "qel_WriteModuleSafeValueAO", library.writeSafe) &&
               find(handle, "qel_ReadModuleSafeValueAO", library.readSafe) &&
               find(handle, "qel_SetModuleWDTConfig", library.setWDT) &&
               find(handle, "qel_GetModuleWDTConfig", library.getWDT) &&
               find(handle, "qel_ResetModuleWDT", library.resetWDT) &&
               find(handle, "qel_RefreshModuleWDT", library.refreshWDT);
    if (!all) {
        library.open = nullptr;
        std::fprintf(stderr, "trelvik-rack: the module access library lacks one of its twelve "
                             "functions\n");
    }
    return all;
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
