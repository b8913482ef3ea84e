// The present output of one channel: "Write AO", "Read AO" and "Clear".
#include "stdafx.h"
#include "TrelvikDialog.h"

#include <ModuleAccess.h>

void TrelvikDialog::OnWriteAo() {
    DWORD hPort = uart_Open(_T(""));
    int slot = ReadIntegerField(IDC_SLOT);
    int totalChannels = ReadIntegerField(IDC_TOTAL_CHANNEL);
    int channel = ReadIntegerField(IDC_CHANNEL);
    float value = ReadValueField();
    BOOLEAN ok = qel_WriteAO(hPort, slot, channel, totalChannels, value);
    uart_Close(hPort);
    if (!ok)
        ReportError(_T("Write AO error"));
}

void TrelvikDialog::OnReadAo() {
    DWORD hPort = uart_Open(_T(""));
    float value = 0.0f;
    int slot = ReadIntegerField(IDC_SLOT);
    int totalChannels = ReadIntegerField(IDC_TOTAL_CHANNEL);
    int channel = ReadIntegerField(IDC_CHANNEL);
    BOOLEAN ok = qel_ReadAO(hPort, slot, channel, totalChannels, &value);
    uart_Close(hPort);
    if (ok)
        ReportResult(IDC_RESULT, _T("Read AO: %.4f"), double(value));
    else
        ReportError(_T("Read AO error"));
}

void TrelvikDialog::OnClearAo() {
    DWORD hPort = uart_Open(_T(""));
    int slot = ReadIntegerField(IDC_SLOT);
    int totalChannels = ReadIntegerField(IDC_TOTAL_CHANNEL);
    int channel = ReadIntegerField(IDC_CHANNEL);
    BOOLEAN ok = qel_WriteAO(hPort, slot, channel, totalChannels, 0.0f);
    uart_Close(hPort);
    if (!ok)
        ReportError(_T("Clear AO error"));
}
