#include "stdafx.h"
#include "TrelvikApp.h"
#include "TrelvikDialog.h"

BEGIN_MESSAGE_MAP(TrelvikApp, CWinApp)
END_MESSAGE_MAP()

TrelvikApp::TrelvikApp() : CWinApp(NULL) {}

// The one application object.
TrelvikApp theApp;

BOOL TrelvikApp::InitInstance() {
    TrelvikDialog dlg;
    m_pMainWnd = &dlg;
    // However the dialog ends, the program ends with it.
    dlg.DoModal();

    // FALSE: the framework ends the program instead of starting its message
    // loop.
    return FALSE;
}
