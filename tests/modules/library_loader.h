// libdiroro.so loaded by name in a child process, as the program loads it:
// each load is a power-up of the built-in rack.
#pragma once

#include <ModuleAccess.h>

#include <functional>
#include <sstream>
#include <string>

namespace rack_test {

// The library's functions, found by name as the program finds them.
struct ModuleAccess {
    decltype(&uart_Open) open;
    decltype(&uart_Close) close;
    decltype(&qel_WriteAO) writeAO;
    decltype(&qel_ReadAO) readAO;
    decltype(&qel_WriteModulePowerOnValueAO) writePowerOn;
    decltype(&qel_ReadModulePowerOnValueAO) readPowerOn;
    decltype(&qel_WriteModuleSafeValueAO) writeSafe;
    decltype(&qel_ReadModuleSafeValueAO) readSafe;
    decltype(&qel_SetModuleWDTConfig) setWDT;
    decltype(&qel_GetModuleWDTConfig) getWDT;
    decltype(&qel_ResetModuleWDT) resetWDT;
    decltype(&qel_RefreshModuleWDT) refreshWDT;
};

// In the child: loads the library (which powers the rack up) and hands its
// functions to body; exit status 100 if it cannot.
int withLibrary(const std::function<int(const ModuleAccess &)> &body);

// Each step's result, one word per step, for the parent to compare; written
// to a file of the test's own so that stdout stays the library's alone.
class Transcript {
public:
    explicit Transcript(std::string path) : path_(std::move(path)) {}
    Transcript &operator<<(const auto &item) {
        text_ << item << ' ';
        return *this;
    }
    int finish();

private:
    std::string path_;
    std::ostringstream text_;
};

} // namespace rack_test
