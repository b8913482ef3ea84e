// The values a module keeps for a channel: the power-on value and the safe
// value, read and written.
#include "stdafx.h"
#include "TrelvikDialog.h"

#include <ModuleAccess.h>

void TrelvikDialog::OnReadPowerOnValueAo() {
    DWORD hPort = uart_Open(_T(""));
    float value = 0.0f;
    int slot = ReadIntegerField(IDC_SLOT);
    int totalChannels = ReadIntegerField(IDC_TOTAL_CHANNEL);
    int channel = ReadIntegerField(IDC_CHANNEL);
    BOOLEAN ok = qel_ReadModulePowerOnValueAO(hPort, slot, channel, totalChannels, &value);
    uart_Close(hPort);
    if (ok)
        ReportResult(IDC_RESULT, _T("Read PowerOn ValueAO: %.4f"), double(value));
    else
        ReportError(_T("Read PowerOn ValueAO error"));
}

void TrelvikDialog::OnWritePowerOnValueAo() {
    DWORD hPort = uart_Open(_T(""));
    int slot = ReadIntegerField(IDC_SLOT);
    int totalChannels = ReadIntegerField(IDC_TOTAL_CHANNEL);
    int channel = ReadIntegerField(IDC_CHANNEL);
    float value = ReadValueField();
    BOOLEAN ok = qel_WriteModulePowerOnValueAO(hPort, slot, channel, totalChannels, value);
    uart_Close(hPort);
    if (!ok)
        ReportError(_T("Write PowerOn ValueAO error"));
}

void TrelvikDialog::OnReadSafeValueAo() {
    DWORD hPort = uart_Open(_T(""));
    float value = 0.0f;
    int slot = ReadIntegerField(IDC_SLOT);
    int totalChannels = ReadIntegerField(IDC_TOTAL_CHANNEL);
    int channel = ReadIntegerField(IDC_CHANNEL);
    BOOLEAN ok = qel_ReadModuleSafeValueAO(hPort, slot, channel, totalChannels, &value);
    uart_Close(hPort);
    if (ok)
        ReportResult(IDC_RESULT, _T("Read Safe ValueAO: %.4f"), double(value));
    else
        ReportError(_T("Read Safe ValueAO error"));
}

void TrelvikDialog::OnWriteSafeValueAo() {
    DWORD hPort = uart_Open(_T(""));
    int slot = ReadIntegerField(IDC_SLOT);
    int totalChannels = ReadIntegerField(IDC_TOTAL_CHANNEL);
    int channel = ReadIntegerField(IDC_CHANNEL);
    float value = ReadValueField();
    BOOLEAN ok = qel_WriteModuleSafeValueAO(hPort, slot, channel, totalChannels, value);
    uart_Close(hPort);
    if (!ok)
        ReportError(_T("Write Safe ValueAO error"));
}
