#include "recording_module_library.h"

#include <ModuleAccess.h>

#include <cstdio>
#include <cstdlib>

namespace recording {

Script &TheScript() {
    static Script script;
    return script;
}

std::vector<std::string> &TheRecord() {
    static std::vector<std::string> record;
    return record;
}

void Record(std::string entry) {
    TheRecord().push_back(std::move(entry));
}

void Reset() {
    TheScript() = Script();
    TheRecord().clear();
}

std::string FloatText(float value) {
    char text[32];
    for (int precision = 1; precision <= 9; ++precision) {
        std::snprintf(text, sizeof text, "%.*g", precision, double(value));
        if (std::strtof(text, nullptr) == value)
            break;
    }
    return text;
}

} // namespace recording

namespace {

using recording::FloatText;
using recording::Record;
using recording::TheScript;

std::string N(long long n) {
    return std::to_string(n);
}

std::string Connection(LPCWSTR text) {
    if (text == nullptr)
        return "null";
    std::string quoted = "\"";
    for (; *text != 0; ++text)
        quoted += *text < 0x80 ? char(*text) : '?';
    return quoted + "\"";
}

// A read reports only into a value that the command set to 0.0 first.
BOOLEAN ReadValue(const char *name, DWORD hPort, int slot, int channel, int total, float *value) {
    Record(std::string(name) + "(" + N(hPort) + ", " + N(slot) + ", " + N(channel) + ", " +
           N(total) + ", in " + (value != nullptr ? FloatText(*value) : "null") + ")");
    if (TheScript().result && value != nullptr)
        *value = TheScript().value;
    return TheScript().result;
}

BOOLEAN WriteValue(const char *name, DWORD hPort, int slot, int channel, int total, float value) {
    Record(std::string(name) + "(" + N(hPort) + ", " + N(slot) + ", " + N(channel) + ", " +
           N(total) + ", " + FloatText(value) + ")");
    return TheScript().result;
}

} // namespace

extern "C" {

DWORD uart_Open(LPCWSTR connection) {
    Record("uart_Open(" + Connection(connection) + ")");
    return TheScript().handle;
}

BOOLEAN uart_Close(DWORD hPort) {
    Record("uart_Close(" + N(hPort) + ")");
    return TRUE;
}

BOOLEAN qel_WriteAO(DWORD hPort, int slot, int channel, int totalChannels, float value) {
    return WriteValue("qel_WriteAO", hPort, slot, channel, totalChannels, value);
}

BOOLEAN qel_ReadAO(DWORD hPort, int slot, int channel, int totalChannels, float *value) {
    return ReadValue("qel_ReadAO", hPort, slot, channel, totalChannels, value);
}

BOOLEAN qel_WriteModulePowerOnValueAO(DWORD hPort, int slot, int channel, int totalChannels,
                                      float value) {
    return WriteValue("qel_WriteModulePowerOnValueAO", hPort, slot, channel, totalChannels, value);
}

BOOLEAN qel_ReadModulePowerOnValueAO(DWORD hPort, int slot, int channel, int totalChannels,
                                     float *value) {
    return ReadValue("qel_ReadModulePowerOnValueAO", hPort, slot, channel, totalChannels, value);
}

BOOLEAN qel_WriteModuleSafeValueAO(DWORD hPort, int slot, int channel, int totalChannels,
                                   float value) {
    return WriteValue("qel_WriteModuleSafeValueAO", hPort, slot, channel, totalChannels, value);
}

BOOLEAN qel_ReadModuleSafeValueAO(DWORD hPort, int slot, int channel, int totalChannels,
                                  float *value) {
    return ReadValue("qel_ReadModuleSafeValueAO", hPort, slot, channel, totalChannels, value);
}

BOOLEAN qel_SetModuleWDTConfig(DWORD hPort, int slot, int enable, int timeout, int mode) {
    Record("qel_SetModuleWDTConfig(" + N(hPort) + ", " + N(slot) + ", " + N(enable) + ", " +
           N(timeout) + ", " + N(mode) + ")");
    return TheScript().result;
}

BOOLEAN qel_GetModuleWDTConfig(DWORD hPort, int slot, int *enable, DWORD *timeout, int *mode) {
    Record("qel_GetModuleWDTConfig(" + N(hPort) + ", " + N(slot) + ", " +
           (enable && timeout && mode ? "three outputs" : "a null output") + ")");
    if (TheScript().result && enable && timeout && mode) {
        *enable = TheScript().enable;
        *timeout = TheScript().timeout;
        *mode = TheScript().mode;
    }
    return TheScript().result;
}

BOOLEAN qel_ResetModuleWDT(DWORD hPort, int slot) {
    Record("qel_ResetModuleWDT(" + N(hPort) + ", " + N(slot) + ")");
    return TheScript().result;
}

BOOLEAN qel_RefreshModuleWDT(DWORD hPort, int slot) {
    Record("qel_RefreshModuleWDT(" + N(hPort) + ", " + N(slot) + ")");
    return TheScript().result;
}

} // extern "C"
