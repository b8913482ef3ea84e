// The module access library's twelve functions as module_calls.cpp calls
// them, filled in by each system's loader (module_library_*.cpp).
#pragma once

#include <ModuleAccess.h>

#include <functional>
#include <ios>
#include <string>
#include <string_view>

#include "trace_entry.h"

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

    // Fills in the twelve, each found by its name; false, with one line on
    // stderr, and none usable, when one is missing.
    bool findAll(const std::function<void *(const char *name)> &lookup);

    // The trace line this process's last call of `function` left, read from
    // where the trace ended before the call.
    rack::TraceEntry lastEntry(std::string_view function) const;
    void markTraceEnd() const;

private:
    mutable std::streamoff traceEnd_ = 0;
};

// The one set of them, which loadModuleLibrary() fills in.
extern ModuleLibraryCalls library;

// Each system's part of loadModuleLibrary(): a private trace file, named in
// TRELVIK_TRACE and removed at exit (empty if none could be made), and the
// library's twelve functions found, with one line on stderr if they cannot be.
std::string usePrivateTrace();
bool findModuleLibrary(ModuleLibraryCalls &calls);

} // namespace rack_tool
