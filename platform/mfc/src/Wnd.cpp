// CWnd: a window object bound to its handle, and the window services that
// dialogs and their programs use.
#include <afxwin.h>

#include <map>

namespace {
// The objects that own a window handle; Attach and Detach keep it.
std::map<HWND, CWnd *> &PermanentHandleMap() {
    static std::map<HWND, CWnd *> handleMap;
    return handleMap;
}
} // namespace

BEGIN_MESSAGE_MAP(CWnd, CCmdTarget)
END_MESSAGE_MAP()

CWnd::CWnd() : m_hWnd(NULL) {}

CWnd::~CWnd() {
    if (m_hWnd != NULL)
        Detach();
    // The application never keeps a main window that no longer exists.
    CWinApp *pApp = AfxGetApp();
    if (pApp != NULL && pApp->m_pMainWnd == this)
        pApp->m_pMainWnd = NULL;
}

HWND CWnd::GetSafeHwnd() const {
    return m_hWnd;
}

BOOL CWnd::Attach(HWND hWndNew) {
    if (hWndNew == NULL || m_hWnd != NULL)
        return FALSE;
    m_hWnd = hWndNew;
    PermanentHandleMap()[hWndNew] = this;
    return TRUE;
}

HWND CWnd::Detach() {
    HWND hWnd = m_hWnd;
    if (hWnd != NULL) {
        auto found = PermanentHandleMap().find(hWnd);
        if (found != PermanentHandleMap().end() && found->second == this)
            PermanentHandleMap().erase(found);
    }
    m_hWnd = NULL;
    return hWnd;
}

CWnd *CWnd::FromHandlePermanent(HWND hWnd) {
    auto found = PermanentHandleMap().find(hWnd);
    return found != PermanentHandleMap().end() ? found->second : NULL;
}

LRESULT CWnd::SendMessage(UINT message, WPARAM wParam, LPARAM lParam) {
    return ::SendMessage(m_hWnd, message, wParam, lParam);
}

int CWnd::GetDlgItemText(int nID, LPTSTR lpStr, int nMaxCount) const {
    return int(::GetDlgItemText(m_hWnd, nID, lpStr, nMaxCount));
}

int CWnd::GetDlgItemText(int nID, CString &rString) const {
    rString.Empty();
    HWND hWndItem = ::GetDlgItem(m_hWnd, nID);
    if (hWndItem == NULL)
        return 0;
    int nLength = ::GetWindowTextLength(hWndItem);
    ::GetWindowText(hWndItem, rString.GetBuffer(nLength), nLength + 1);
    rString.ReleaseBuffer();
    return rString.GetLength();
}

void CWnd::SetDlgItemText(int nID, LPCTSTR lpszString) {
    ::SetDlgItemText(m_hWnd, nID, lpszString);
}

void CWnd::CenterWindow(CWnd *pAlternateOwner) {
    const LONG style = ::GetWindowLong(m_hWnd, GWL_STYLE);
    HWND hWndCenter = pAlternateOwner != NULL ? pAlternateOwner->GetSafeHwnd() : NULL;
    // GetParent gives the parent of a child window and the owner of a pop-up.
    if (hWndCenter == NULL)
        hWndCenter = ::GetParent(m_hWnd);

    RECT rcDlg;
    ::GetWindowRect(m_hWnd, &rcDlg);
    RECT rcArea;   // where the window may go
    RECT rcCenter; // what it is centred on
    if (style & WS_CHILD) {
        // A child is placed in its parent's client coordinates.
        HWND hWndParent = ::GetParent(m_hWnd);
        ::GetClientRect(hWndParent, &rcArea);
        rcCenter = rcArea;
    } else {
        ::GetWindowRect(::GetDesktopWindow(), &rcArea);
        if (hWndCenter != NULL)
            ::GetWindowRect(hWndCenter, &rcCenter);
        else
            rcCenter = rcArea;
    }

    const LONG width = rcDlg.right - rcDlg.left;
    const LONG height = rcDlg.bottom - rcDlg.top;
    LONG xLeft = (rcCenter.left + rcCenter.right) / 2 - width / 2;
    LONG yTop = (rcCenter.top + rcCenter.bottom) / 2 - height / 2;

    // Keep the window inside the area where it fits.
    if (xLeft + width > rcArea.right)
        xLeft = rcArea.right - width;
    if (xLeft < rcArea.left)
        xLeft = rcArea.left;
    if (yTop + height > rcArea.bottom)
        yTop = rcArea.bottom - height;
    if (yTop < rcArea.top)
        yTop = rcArea.top;

    ::SetWindowPos(m_hWnd, NULL, xLeft, yTop, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

HICON CWnd::SetIcon(HICON hIcon, BOOL bBigIcon) {
    return reinterpret_cast<HICON>(
        SendMessage(WM_SETICON, bBigIcon ? ICON_BIG : ICON_SMALL, reinterpret_cast<LPARAM>(hIcon)));
}

HICON CWnd::GetIcon(BOOL bBigIcon) const {
    return reinterpret_cast<HICON>(
        ::SendMessage(m_hWnd, WM_GETICON, bBigIcon ? ICON_BIG : ICON_SMALL, 0));
}

BOOL CWnd::OnCommand(WPARAM wParam, LPARAM /*lParam*/) {
    return OnCmdMsg(LOWORD(wParam), HIWORD(wParam));
}
