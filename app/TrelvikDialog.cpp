#include "stdafx.h"
#include "TrelvikDialog.h"

TrelvikDialog::TrelvikDialog(CWnd *pParent) : CDialog(TrelvikDialog::IDD, pParent) {
    m_hIcon = ::LoadIcon(AfxFindResourceHandle(MAKEINTRESOURCE(IDR_MAINFRAME), RT_GROUP_ICON),
                         MAKEINTRESOURCE(IDR_MAINFRAME));
}

BEGIN_MESSAGE_MAP(TrelvikDialog, CDialog)
ON_BN_CLICKED(IDC_WRITE_AO, OnWriteAo)
ON_BN_CLICKED(IDC_READ_AO, OnReadAo)
ON_BN_CLICKED(IDC_CLEAR_AO, OnClearAo)
ON_BN_CLICKED(IDC_CONFIG_WDT, OnConfigWdt)
ON_BN_CLICKED(IDC_GET_WDT_CONFIG, OnGetWdtConfig)
ON_BN_CLICKED(IDC_RESET_WDT, OnResetWdt)
ON_BN_CLICKED(IDC_REFRESH_WDT, OnRefreshWdt)
ON_BN_CLICKED(IDC_READ_POWERON_VALUE, OnReadPowerOnValueAo)
ON_BN_CLICKED(IDC_WRITE_POWERON_VALUE, OnWritePowerOnValueAo)
ON_BN_CLICKED(IDC_READ_SAFE_VALUE, OnReadSafeValueAo)
ON_BN_CLICKED(IDC_WRITE_SAFE_VALUE, OnWriteSafeValueAo)
END_MESSAGE_MAP()

BOOL TrelvikDialog::OnInitDialog() {
    CDialog::OnInitDialog();

    SetIcon(m_hIcon, TRUE);
    SetIcon(m_hIcon, FALSE);
    // No alternate owner and none of its own: centred on the desktop.
    CenterWindow(NULL);

    // TRUE: the focus goes to the first field, the slot.
    return TRUE;
}
