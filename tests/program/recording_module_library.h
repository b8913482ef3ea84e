// A stand-in for the module access library that records every call with its
// arguments, and whose results and read-back values a test scripts. The
// dialog's field reads and writes go into the same record (see
// dialog_driver.h), so that one sequence shows the order of everything a
// command does.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

namespace recording {

struct Script {
    DWORD handle = 7;      // what uart_Open returns
    BOOLEAN result = TRUE; // what every module operation returns
    float value = 0.0f;    // what a read reports
    int enable = 1;        // what qel_GetModuleWDTConfig reports
    DWORD timeout = 0;
    int mode = 0;
};

Script &TheScript();
std::vector<std::string> &TheRecord();
void Record(std::string entry);

// Forgets the record and restores the default script.
void Reset();

// A float as the record shows it: the shortest text that reads back as the
// same single-precision value.
std::string FloatText(float value);

} // namespace recording
