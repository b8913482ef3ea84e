// CDialog: a modal dialog built from a template resource, with the
// framework's own dialog procedure routing its commands through the message
// map.
#include <afxwin.h>

BEGIN_MESSAGE_MAP(CDialog, CWnd)
ON_COMMAND(IDOK, OnOK)
ON_COMMAND(IDCANCEL, OnCancel)
END_MESSAGE_MAP()

CDialog::CDialog(UINT nIDTemplate, CWnd *pParentWnd)
    : m_lpszTemplateName(MAKEINTRESOURCE(nIDTemplate)), m_pParentWnd(pParentWnd) {}

CDialog::CDialog(LPCTSTR lpszTemplateName, CWnd *pParentWnd)
    : m_lpszTemplateName(lpszTemplateName), m_pParentWnd(pParentWnd) {}

CDialog::~CDialog() {}

INT_PTR CDialog::DoModal() {
    HINSTANCE hInst = AfxFindResourceHandle(m_lpszTemplateName, RT_DIALOG);
    HRSRC hResource = ::FindResource(hInst, m_lpszTemplateName, RT_DIALOG);
    if (hResource == NULL)
        return -1;
    HGLOBAL hTemplate = ::LoadResource(hInst, hResource);
    LPCDLGTEMPLATE lpTemplate =
        hTemplate != NULL ? static_cast<LPCDLGTEMPLATE>(::LockResource(hTemplate)) : NULL;
    if (lpTemplate == NULL)
        return -1;

    // Without a parent of its own the dialog is owned by the main window,
    // unless it is the main window itself.
    CWnd *pParentWnd = m_pParentWnd != NULL ? m_pParentWnd : AfxGetMainWnd();
    HWND hWndParent = pParentWnd != NULL && pParentWnd != this ? pParentWnd->GetSafeHwnd() : NULL;

    INT_PTR nResult = ::DialogBoxIndirectParam(hInst, lpTemplate, hWndParent, DialogProc,
                                               reinterpret_cast<LPARAM>(this));
    Detach();
    return nResult;
}

BOOL CDialog::OnInitDialog() {
    return TRUE;
}

void CDialog::EndDialog(int nResult) {
    ::EndDialog(m_hWnd, nResult);
}

void CDialog::OnOK() {
    EndDialog(IDOK);
}

void CDialog::OnCancel() {
    EndDialog(IDCANCEL);
}

INT_PTR CALLBACK CDialog::DialogProc(HWND hWnd, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_INITDIALOG) {
        // The dialog object comes in the creation parameter; from here on the
        // handle finds it.
        CDialog *pDialog = reinterpret_cast<CDialog *>(lParam);
        pDialog->Attach(hWnd);
        return pDialog->OnInitDialog();
    }

    // Only these two need the object; every other message is the dialog
    // manager's to handle.
    if (message != WM_COMMAND && message != WM_NCDESTROY)
        return FALSE;
    // Messages sent before WM_INITDIALOG (WM_SETFONT) have no object yet.
    CDialog *pDialog = dynamic_cast<CDialog *>(CWnd::FromHandlePermanent(hWnd));
    if (pDialog == NULL)
        return FALSE;
    if (message == WM_COMMAND)
        return pDialog->OnCommand(wParam, lParam);
    pDialog->Detach();
    return FALSE;
}
