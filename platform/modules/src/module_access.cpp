// The exported functions of the module access library. Only these twelve
// names leave the shared library.

#include <windows.h>

#pragma GCC visibility push(default)
#include "ModuleAccess.h"
#pragma GCC visibility pop

#include "link_text.h"
#include "module_library.h"

#include <mutex>

namespace {

// Loading the library reads and connects nothing: the link is chosen at each
// uart_Open, and the built-in rack powers up when it is first opened.
rack::ModuleLibrary library{[] {
                                return rack::Rack(rack::defaultLayout(),
                                                  rack::StateFile(rack::StateFile::defaultPath()),
                                                  &rack::Clock::now);
                            },
                            &rack::defaultLinkText};

// The program calls from one thread; the lock keeps any other caller safe.
std::mutex callLock;

BOOLEAN result(bool success) {
    return success ? TRUE : FALSE;
}

// WCHAR is char16_t here and wchar_t on Windows: both are UTF-16 units.
static_assert(sizeof(WCHAR) == sizeof(char16_t));
const char16_t *utf16(LPCWSTR text) {
    return reinterpret_cast<const char16_t *>(text);
}

} // namespace

extern "C" {

DWORD uart_Open(LPCWSTR connection) {
    std::scoped_lock guard(callLock);
    return library.open(utf16(connection));
}

BOOLEAN uart_Close(DWORD hPort) {
    std::scoped_lock guard(callLock);
    return result(library.close(hPort));
}

BOOLEAN qel_WriteAO(DWORD hPort, int slot, int channel, int totalChannels, float value) {
    std::scoped_lock guard(callLock);
    return result(library.writeOutput(hPort, slot, channel, totalChannels, value));
}

BOOLEAN qel_ReadAO(DWORD hPort, int slot, int channel, int totalChannels, float *value) {
    std::scoped_lock guard(callLock);
    return result(library.readOutput(hPort, slot, channel, totalChannels, value));
}

BOOLEAN qel_WriteModulePowerOnValueAO(DWORD hPort, int slot, int channel, int totalChannels,
                                      float value) {
    std::scoped_lock guard(callLock);
    return result(library.writePowerOnValue(hPort, slot, channel, totalChannels, value));
}

BOOLEAN qel_ReadModulePowerOnValueAO(DWORD hPort, int slot, int channel, int totalChannels,
                                     float *value) {
    std::scoped_lock guard(callLock);
    return result(library.readPowerOnValue(hPort, slot, channel, totalChannels, value));
}

BOOLEAN qel_WriteModuleSafeValueAO(DWORD hPort, int slot, int channel, int totalChannels,
                                   float value) {
    std::scoped_lock guard(callLock);
    return result(library.writeSafeValue(hPort, slot, channel, totalChannels, value));
}

BOOLEAN qel_ReadModuleSafeValueAO(DWORD hPort, int slot, int channel, int totalChannels,
                                  float *value) {
    std::scoped_lock guard(callLock);
    return result(library.readSafeValue(hPort, slot, channel, totalChannels, value));
}

BOOLEAN qel_SetModuleWDTConfig(DWORD hPort, int slot, int enable, int timeout, int mode) {
    std::scoped_lock guard(callLock);
    return result(library.setWatchdogConfig(hPort, slot, enable, timeout, mode));
}

BOOLEAN qel_GetModuleWDTConfig(DWORD hPort, int slot, int *enable, DWORD *timeout, int *mode) {
    std::scoped_lock guard(callLock);
    // DWORD is unsigned long on Windows: the timeout comes through a uint32_t.
    uint32_t timeoutValue = 0;
    if (!library.getWatchdogConfig(hPort, slot, enable, timeout ? &timeoutValue : nullptr, mode))
        return FALSE;
    *timeout = timeoutValue;
    return TRUE;
}

BOOLEAN qel_ResetModuleWDT(DWORD hPort, int slot) {
    std::scoped_lock guard(callLock);
    return result(library.resetWatchdog(hPort, slot));
}

BOOLEAN qel_RefreshModuleWDT(DWORD hPort, int slot) {
    std::scoped_lock guard(callLock);
    return result(library.refreshWatchdog(hPort, slot));
}

} // extern "C"
