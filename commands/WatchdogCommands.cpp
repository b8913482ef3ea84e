// The module's watchdog: configure it, read its timeout back, reset it and
// refresh it. The timeout is in tenths of a second, passed on as typed.
#include "stdafx.h"
#include "TrelvikDialog.h"

#include <ModuleAccess.h>

void TrelvikDialog::OnConfigWdt() {
    DWORD hPort = uart_Open(_T(""));
    int slot = ReadIntegerField(IDC_SLOT);
    int timeout = ReadIntegerField(IDC_WDT_TIMEOUT);
    BOOLEAN ok = qel_SetModuleWDTConfig(hPort, slot, 1, timeout, 0);
    uart_Close(hPort);
    if (!ok)
        ReportError(_T("Config WDT error"));
}

void TrelvikDialog::OnGetWdtConfig() {
    DWORD hPort = uart_Open(_T(""));
    int enable = 0;
    DWORD timeout = 0;
    int mode = 0;
    int slot = ReadIntegerField(IDC_SLOT);
    BOOLEAN ok = qel_GetModuleWDTConfig(hPort, slot, &enable, &timeout, &mode);
    uart_Close(hPort);
    if (ok)
        ReportResult(IDC_WDT_TIMEOUT, _T("%u"), timeout);
    else
        ReportError(_T("Get Module WDT Config error"));
}

void TrelvikDialog::OnResetWdt() {
    DWORD hPort = uart_Open(_T(""));
    int slot = ReadIntegerField(IDC_SLOT);
    BOOLEAN ok = qel_ResetModuleWDT(hPort, slot);
    uart_Close(hPort);
    if (!ok)
        ReportError(_T("Reset Module WDT error"));
}

void TrelvikDialog::OnRefreshWdt() {
    DWORD hPort = uart_Open(_T(""));
    int slot = ReadIntegerField(IDC_SLOT);
    BOOLEAN ok = qel_RefreshModuleWDT(hPort, slot);
    uart_Close(hPort);
    if (!ok)
        ReportError(_T("Refresh Module WDT error"));
}
