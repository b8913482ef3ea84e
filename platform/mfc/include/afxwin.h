// The application framework's window classes: command targets with message
// maps, windows, dialogs and the application object, written against the
// Win32 API only.
#pragma once

#include <tchar.h>
#include <windows.h>

#include "afxmsg_.h"
#include "afxstr.h"

// ---- Command targets ------------------------------------------------------
class CCmdTarget {
public:
    CCmdTarget();
    virtual ~CCmdTarget();

    // Routes a WM_COMMAND notification through the message map: the first
    // entry for nID and nCode, in this class's table or a base class's, is
    // called. Returns FALSE when no entry takes it.
    virtual BOOL OnCmdMsg(UINT nID, int nCode);

protected:
    static const AFX_MSGMAP *GetThisMessageMap();
    virtual const AFX_MSGMAP *GetMessageMap() const;
};

// ---- Windows --------------------------------------------------------------
class CWnd : public CCmdTarget {
public:
    CWnd();
    virtual ~CWnd();

    HWND m_hWnd;
    operator HWND() const { return m_hWnd; }
    HWND GetSafeHwnd() const;

    // Binds the object to a window handle, so that the framework finds the
    // object from the handle, and releases it again.
    BOOL Attach(HWND hWndNew);
    HWND Detach();
    static CWnd *FromHandlePermanent(HWND hWnd);

    LRESULT SendMessage(UINT message, WPARAM wParam = 0, LPARAM lParam = 0);

    // The text of a dialog item: into a buffer of nMaxCount characters
    // including the terminator, or whole into a string. Both return the
    // number of characters copied.
    int GetDlgItemText(int nID, LPTSTR lpStr, int nMaxCount) const;
    int GetDlgItemText(int nID, CString &rString) const;
    void SetDlgItemText(int nID, LPCTSTR lpszString);

    // Centres the window on pAlternateOwner, or else on its parent (a child
    // window) or owner (a pop-up); an unowned pop-up is centred on the screen.
    void CenterWindow(CWnd *pAlternateOwner = NULL);

    HICON SetIcon(HICON hIcon, BOOL bBigIcon);
    HICON GetIcon(BOOL bBigIcon) const;

protected:
    // WM_COMMAND: the control identifier in the low word of wParam, the
    // notification code in the high word. Returns TRUE when handled.
    virtual BOOL OnCommand(WPARAM wParam, LPARAM lParam);

    DECLARE_MESSAGE_MAP()
};

// ---- Dialogs --------------------------------------------------------------
class CDialog : public CWnd {
public:
    explicit CDialog(UINT nIDTemplate, CWnd *pParentWnd = NULL);
    explicit CDialog(LPCTSTR lpszTemplateName, CWnd *pParentWnd = NULL);
    virtual ~CDialog();

    // Runs the dialog modally from its template and returns the value passed
    // to EndDialog, or -1 when the dialog cannot be created.
    virtual INT_PTR DoModal();

    // Called once the dialog window and its controls exist. Returning TRUE
    // lets the dialog manager put the focus on the first tab-stop control.
    virtual BOOL OnInitDialog();

    void EndDialog(int nResult);

protected:
    // The default OK and Cancel commands end the dialog with IDOK and
    // IDCANCEL.
    virtual void OnOK();
    virtual void OnCancel();

    LPCTSTR m_lpszTemplateName;
    CWnd *m_pParentWnd;

    DECLARE_MESSAGE_MAP()

private:
    static INT_PTR CALLBACK DialogProc(HWND hWnd, UINT message, WPARAM wParam, LPARAM lParam);
};

// ---- The application ------------------------------------------------------
class CWinApp : public CCmdTarget {
public:
    // The constructor registers the one application object of the program.
    explicit CWinApp(LPCTSTR lpszAppName = NULL);
    virtual ~CWinApp();

    LPCTSTR m_pszAppName;
    HINSTANCE m_hInstance;
    LPTSTR m_lpCmdLine;
    int m_nCmdShow;
    CWnd *m_pMainWnd;

    // Returning FALSE ends the program without running the message loop.
    virtual BOOL InitInstance();
    // The message loop, until WM_QUIT; then ExitInstance.
    virtual int Run();
    virtual int ExitInstance();

protected:
    MSG m_msgCur;
};

// ---- Global functions -----------------------------------------------------
CWinApp *AfxGetApp();
CWnd *AfxGetMainWnd();
HINSTANCE AfxGetInstanceHandle();
HINSTANCE AfxGetResourceHandle();
// The module that holds the named resource of the given type; the resource
// handle when none does.
HINSTANCE AfxFindResourceHandle(LPCTSTR lpszName, LPCTSTR lpszType);

// The framework's main function: runs the application object's instance
// initialisation and, when that succeeds, its message loop; returns the exit
// code.
int AfxWinMain(HINSTANCE hInstance, HINSTANCE hPrevInstance, LPTSTR lpCmdLine, int nCmdShow);
