// The application object and the framework's main function: InitInstance
// returning FALSE ends the program at once; TRUE runs the message loop until
// WM_QUIT, whose code is the exit code.
#include <afxwin.h>
#include <win32_host.h>

#include "mfc_test_resource.h"

#include <gtest/gtest.h>

namespace {

class ScriptedApp : public CWinApp {
public:
    explicit ScriptedApp(BOOL initResult) : initResult(initResult) {}
    BOOL initResult;
    int initCalls = 0;
    int exitCalls = 0;
    CWinApp *appSeen = NULL;

    virtual BOOL InitInstance() {
        ++initCalls;
        appSeen = AfxGetApp();
        if (initResult)
            ::PostQuitMessage(3);
        return initResult;
    }
    virtual int ExitInstance() {
        ++exitCalls;
        return CWinApp::ExitInstance();
    }
};

// A dialog-based application, as the program is.
class DialogApp : public CWinApp {
public:
    INT_PTR dialogResult = 0;
    virtual BOOL InitInstance() {
        CDialog dlg(IDD_FRAMEWORK_TEST);
        m_pMainWnd = &dlg;
        dialogResult = dlg.DoModal();
        return FALSE;
    }
};

TCHAR commandLine[] = _T("");

class WinAppTest : public ::testing::Test {
protected:
    void SetUp() override { host::UseHeadlessScreen(80, 24); }
};

TEST_F(WinAppTest, EndsWhenInitInstanceFails) {
    ScriptedApp app(FALSE);
    EXPECT_EQ(AfxWinMain(::GetModuleHandle(NULL), NULL, commandLine, SW_SHOW), 0);
    EXPECT_EQ(app.initCalls, 1);
    EXPECT_EQ(app.exitCalls, 0);
    EXPECT_EQ(app.appSeen, &app);
}

TEST_F(WinAppTest, RunsTheMessageLoopUntilQuit) {
    ScriptedApp app(TRUE);
    EXPECT_EQ(AfxWinMain(::GetModuleHandle(NULL), NULL, commandLine, SW_SHOW), 3);
    EXPECT_EQ(app.initCalls, 1);
    EXPECT_EQ(app.exitCalls, 1);
}

TEST_F(WinAppTest, RunsADialogBasedApplication) {
    DialogApp app;
    host::QueueKey(VK_RETURN);
    EXPECT_EQ(AfxWinMain(::GetModuleHandle(NULL), NULL, commandLine, SW_SHOW), 0);
    EXPECT_EQ(app.dialogResult, IDOK);
    EXPECT_FALSE(host::ScriptExhausted());
    // The dialog object is gone; so is the main window.
    EXPECT_EQ(app.m_pMainWnd, (CWnd *)NULL);
}

TEST_F(WinAppTest, KnowsTheOneApplicationObject) {
    EXPECT_EQ(AfxGetApp(), (CWinApp *)NULL);
    EXPECT_EQ(AfxWinMain(::GetModuleHandle(NULL), NULL, commandLine, SW_SHOW), -1);
    {
        ScriptedApp app(FALSE);
        EXPECT_EQ(AfxGetApp(), &app);
    }
    EXPECT_EQ(AfxGetApp(), (CWinApp *)NULL);
}

TEST_F(WinAppTest, FindsTheModuleThatHoldsAResource) {
    HINSTANCE hModule = ::GetModuleHandle(NULL);
    EXPECT_EQ(AfxGetResourceHandle(), AfxGetInstanceHandle());
    EXPECT_EQ(AfxFindResourceHandle(MAKEINTRESOURCE(IDD_FRAMEWORK_TEST), RT_DIALOG), hModule);
    // Not found anywhere: the resource handle, where a load then fails.
    EXPECT_EQ(AfxFindResourceHandle(MAKEINTRESOURCE(IDD_NOT_THERE), RT_DIALOG),
              AfxGetResourceHandle());
}

} // namespace
