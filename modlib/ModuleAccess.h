// The device's module access library: the functions of it that this program
// imports. Every module operation returns a one-byte truth value, zero for
// failure; a link handle from uart_Open is valid until its uart_Close.
#pragma once

#include <windows.h>

#ifdef __cplusplus
extern "C" {
#endif

// Opens the link to the modules in the device's slots. The program always
// passes an empty text.
DWORD uart_Open(LPCWSTR connection);
BOOLEAN uart_Close(DWORD hPort);

// Present output of one analog output channel.
BOOLEAN qel_WriteAO(DWORD hPort, int slot, int channel, int totalChannels, float value);
BOOLEAN qel_ReadAO(DWORD hPort, int slot, int channel, int totalChannels, float *value);

// Values the module keeps for a channel: taken at power-on, and in the safe
// state that an expired watchdog brings.
BOOLEAN qel_WriteModulePowerOnValueAO(DWORD hPort, int slot, int channel, int totalChannels,
                                      float value);
BOOLEAN qel_ReadModulePowerOnValueAO(DWORD hPort, int slot, int channel, int totalChannels,
                                     float *value);
BOOLEAN qel_WriteModuleSafeValueAO(DWORD hPort, int slot, int channel, int totalChannels,
                                   float value);
BOOLEAN qel_ReadModuleSafeValueAO(DWORD hPort, int slot, int channel, int totalChannels,
                                  float *value);

// The module's host watchdog; the timeout is in tenths of a second.
BOOLEAN qel_SetModuleWDTConfig(DWORD hPort, int slot, int enable, int timeout, int mode);
BOOLEAN qel_GetModuleWDTConfig(DWORD hPort, int slot, int *enable, DWORD *timeout, int *mode);
BOOLEAN qel_ResetModuleWDT(DWORD hPort, int slot);
BOOLEAN qel_RefreshModuleWDT(DWORD hPort, int slot);

#ifdef __cplusplus
}
#endif
