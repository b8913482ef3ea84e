// Another module access library with the same twelve functions, for the
// tests that put it in libdiroro.so's place without a rebuild. Every call
// succeeds; a read gives a value the simulated rack never holds at start
// (7.25, a timeout of 4321), so the screen shows which library answered.
//
// With STAND_IN_MODULES_ABORT set, every call aborts: a fatal error inside
// the program's modal loop.
#include <ModuleAccess.h>

#include <cstdlib>

namespace {

constexpr DWORD kHandle = 77;
constexpr float kValue = 7.25f;
constexpr DWORD kTimeout = 4321;

void AbortIfAsked() {
    if (std::getenv("STAND_IN_MODULES_ABORT") != nullptr)
        std::abort();
}

BOOLEAN Read(float *value) {
    AbortIfAsked();
    *value = kValue;
    return TRUE;
}

BOOLEAN Succeed() {
    AbortIfAsked();
    return TRUE;
}

} // namespace

extern "C" {

DWORD uart_Open(LPCWSTR) {
    AbortIfAsked();
    return kHandle;
}
BOOLEAN uart_Close(DWORD) {
    return Succeed();
}
BOOLEAN qel_WriteAO(DWORD, int, int, int, float) {
    return Succeed();
}
BOOLEAN qel_ReadAO(DWORD, int, int, int, float *value) {
    return Read(value);
}
BOOLEAN qel_WriteModulePowerOnValueAO(DWORD, int, int, int, float) {
    return Succeed();
}
BOOLEAN qel_ReadModulePowerOnValueAO(DWORD, int, int, int, float *value) {
    return Read(value);
}
BOOLEAN qel_WriteModuleSafeValueAO(DWORD, int, int, int, float) {
    return Succeed();
}
BOOLEAN qel_ReadModuleSafeValueAO(DWORD, int, int, int, float *value) {
    return Read(value);
}
BOOLEAN qel_SetModuleWDTConfig(DWORD, int, int, int, int) {
    return Succeed();
}
BOOLEAN qel_GetModuleWDTConfig(DWORD, int, int *enable, DWORD *timeout, int *mode) {
    AbortIfAsked();
    *enable = 1;
    *timeout = kTimeout;
    *mode = 0;
    return TRUE;
}
BOOLEAN qel_ResetModuleWDT(DWORD, int) {
    return Succeed();
}
BOOLEAN qel_RefreshModuleWDT(DWORD, int) {
    return Succeed();
}

} // extern "C"
