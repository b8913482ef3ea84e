// The main dialog: the form of fields and the eleven module commands behind
// its buttons.
#pragma once

#include "resource.h"

class TrelvikDialog : public CDialog {
public:
    TrelvikDialog(CWnd *pParent = NULL);

    enum { IDD = IDD_MAIN };

protected:
    HICON m_hIcon;

    virtual BOOL OnInitDialog();

    // Output value of a channel.
    afx_msg void OnWriteAo();
    afx_msg void OnReadAo();
    afx_msg void OnClearAo();
    // The module's watchdog.
    afx_msg void OnConfigWdt();
    afx_msg void OnGetWdtConfig();
    afx_msg void OnResetWdt();
    afx_msg void OnRefreshWdt();
    // Power-on and safe values of a channel.
    afx_msg void OnReadPowerOnValueAo();
    afx_msg void OnWritePowerOnValueAo();
    afx_msg void OnReadSafeValueAo();
    afx_msg void OnWriteSafeValueAo();

    DECLARE_MESSAGE_MAP()

private:
    // The command helpers: reading the form's fields and reporting an outcome.
    int ReadIntegerField(int nID) const;
    float ReadValueField() const;
    void ReportResult(int nID, LPCTSTR lpszFormat, ...);
    void ReportError(LPCTSTR lpszText);
};
