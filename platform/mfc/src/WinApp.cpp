// The application object, the module state it lives in, and the framework's
// main function.
#include <afxwin.h>

namespace {
// What the framework knows of the running module. Constant-initialised, so
// it is ready before any global application object is constructed.
struct ModuleState {
    CWinApp *pCurrentWinApp;
    HINSTANCE hCurrentInstanceHandle;
};
constinit ModuleState moduleState = {NULL, NULL};
} // namespace

CWinApp::CWinApp(LPCTSTR lpszAppName)
    : m_pszAppName(lpszAppName), m_hInstance(NULL), m_lpCmdLine(NULL), m_nCmdShow(SW_SHOWNORMAL),
      m_pMainWnd(NULL), m_msgCur() {
    moduleState.pCurrentWinApp = this;
}

CWinApp::~CWinApp() {
    if (moduleState.pCurrentWinApp == this)
        moduleState.pCurrentWinApp = NULL;
}

BOOL CWinApp::InitInstance() {
    return TRUE;
}

int CWinApp::Run() {
    while (::GetMessage(&m_msgCur, NULL, 0, 0) > 0) {
        ::TranslateMessage(&m_msgCur);
        ::DispatchMessage(&m_msgCur);
    }
    return ExitInstance();
}

// The exit code is the one that came with WM_QUIT.
int CWinApp::ExitInstance() {
    return int(m_msgCur.wParam);
}

CWinApp *AfxGetApp() {
    return moduleState.pCurrentWinApp;
}

CWnd *AfxGetMainWnd() {
    CWinApp *pApp = AfxGetApp();
    return pApp != NULL ? pApp->m_pMainWnd : NULL;
}

HINSTANCE AfxGetInstanceHandle() {
    if (moduleState.hCurrentInstanceHandle != NULL)
        return moduleState.hCurrentInstanceHandle;
    return ::GetModuleHandle(NULL);
}

// The program's resources are its own: no separate resource module is loaded.
HINSTANCE AfxGetResourceHandle() {
    return AfxGetInstanceHandle();
}

// With one module there is no chain of resource modules to search.
HINSTANCE AfxFindResourceHandle(LPCTSTR /*lpszName*/, LPCTSTR /*lpszType*/) {
    return AfxGetResourceHandle();
}

int AfxWinMain(HINSTANCE hInstance, HINSTANCE /*hPrevInstance*/, LPTSTR lpCmdLine, int nCmdShow) {
    CWinApp *pApp = AfxGetApp();
    if (pApp == NULL)
        return -1;
    if (hInstance != NULL)
        moduleState.hCurrentInstanceHandle = hInstance;
    pApp->m_hInstance = AfxGetInstanceHandle();
    pApp->m_lpCmdLine = lpCmdLine;
    pApp->m_nCmdShow = nCmdShow;

    // An application that does all its work in InitInstance (a dialog-based
    // one) returns FALSE there and ends without a message loop, with 0.
    if (!pApp->InitInstance())
        return 0;
    return pApp->Run();
}
