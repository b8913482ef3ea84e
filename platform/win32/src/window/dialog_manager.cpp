// The dialog manager's keyboard interface: IsDialogMessageW and the tab
// order. Tab and Shift+Tab move through the WS_TABSTOP controls in template
// order, wrapping; Enter clicks the focused push button, else the default
// button, else sends IDOK; Escape sends IDCANCEL. A control claims a key
// through WM_GETDLGCODE.
#include "window/window_internal.h"

namespace win32 {

namespace {

bool TakesTab(const Window &c) {
    return c.Visible() && c.Enabled() && (c.style & WS_TABSTOP) != 0;
}

// The dialog's own child that holds `hwnd` (the combo box for its edit part).
HWND DirectChild(HWND dialog, HWND hwnd) {
    for (Window *w = FromHandle(hwnd); w; w = FromHandle(w->parent))
        if (w->parent == dialog)
            return w->handle;
    return nullptr;
}

void PressEnter(HWND dialog) {
    HWND focus = GetFocus();
    // The focused push button is the default one while it has the focus.
    if (focus && IsDescendant(dialog, focus) &&
        (SendMessageW(focus, WM_GETDLGCODE, 0, 0) & (DLGC_DEFPUSHBUTTON | DLGC_UNDEFPUSHBUTTON))) {
        SendMessageW(dialog, WM_COMMAND, MAKEWPARAM(GetDlgCtrlID(focus), BN_CLICKED),
                     reinterpret_cast<LPARAM>(focus));
        return;
    }
    LRESULT def = SendMessageW(dialog, DM_GETDEFID, 0, 0);
    if (HIWORD(def) == DC_HASDEFID) {
        HWND button = GetDlgItem(dialog, LOWORD(def));
        if (!button || IsWindowEnabled(button))
            SendMessageW(dialog, WM_COMMAND, MAKEWPARAM(LOWORD(def), BN_CLICKED),
                         reinterpret_cast<LPARAM>(button));
        return;
    }
    SendMessageW(dialog, WM_COMMAND, IDOK, reinterpret_cast<LPARAM>(GetDlgItem(dialog, IDOK)));
}

char16_t FoldCase(char16_t ch) {
    return ch >= u'a' && ch <= u'z' ? char16_t(ch - u'a' + u'A') : ch;
}

// Whether `text` marks `ch` as its mnemonic: "&x" ("&&" is a literal "&").
bool HasMnemonic(std::u16string_view text, char16_t ch) {
    for (size_t i = 0; i + 1 < text.size(); ++i) {
        if (text[i] != u'&')
            continue;
        if (text[i + 1] == u'&') {
            ++i;
            continue;
        }
        return FoldCase(text[i + 1]) == FoldCase(ch);
    }
    return false;
}

// Alt and a character: the dialog's control whose mnemonic it is takes it.
// A push button is clicked; a label hands the focus to the next control
// that takes it. False when it is no control's mnemonic.
bool PressMnemonic(HWND dialog, char16_t ch) {
    Window *d = FromHandle(dialog);
    for (HWND h : d->children) {
        Window *c = FromHandle(h);
        if (!c || !c->Visible() || !c->Enabled() || !HasMnemonic(c->text, ch))
            continue;
        if (c->cls->mnemonic == WindowClass::Mnemonic::kClicks) {
            SendMessageW(dialog, WM_NEXTDLGCTL, reinterpret_cast<WPARAM>(h), TRUE);
            SendMessageW(h, BM_CLICK, 0, 0);
            return true;
        }
        if (c->cls->mnemonic == WindowClass::Mnemonic::kFocusesNext && !(c->style & SS_NOPREFIX)) {
            if (HWND next = GetNextDlgTabItem(dialog, h, FALSE))
                SendMessageW(dialog, WM_NEXTDLGCTL, reinterpret_cast<WPARAM>(next), TRUE);
            return true;
        }
    }
    return false;
}

} // namespace

} // namespace win32

using namespace win32;

extern "C" {

HWND WINAPI GetNextDlgTabItem(HWND hDlg, HWND hCtl, BOOL bPrevious) {
    Window *dialog = FromHandle(hDlg);
    if (!dialog)
        return nullptr;
    const std::vector<HWND> &items = dialog->children;
    int count = int(items.size());
    if (count == 0)
        return nullptr;
    // Without a control the search starts beyond the last (or before the
    // first) one, so that it finds the first (or the last) tab stop.
    int start = bPrevious ? 0 : count - 1;
    if (HWND from = DirectChild(hDlg, hCtl)) {
        for (int i = 0; i < count; ++i)
            if (items[size_t(i)] == from)
                start = i;
    }
    for (int step = 1; step <= count; ++step) {
        int i = ((start + (bPrevious ? -step : step)) % count + count) % count;
        Window *c = FromHandle(items[size_t(i)]);
        if (c && TakesTab(*c))
            return c->handle;
    }
    return hCtl;
}

BOOL WINAPI IsDialogMessageW(HWND hDlg, LPMSG lpMsg) {
    if (!lpMsg || !FromHandle(hDlg))
        return FALSE;
    // Only messages for the dialog or its controls are the dialog's.
    if (lpMsg->hwnd != hDlg && !IsDescendant(hDlg, lpMsg->hwnd))
        return FALSE;
    if (lpMsg->message == WM_KEYDOWN) {
        LRESULT code = SendMessageW(lpMsg->hwnd, WM_GETDLGCODE, lpMsg->wParam,
                                    reinterpret_cast<LPARAM>(lpMsg));
        if (!(code & DLGC_WANTMESSAGE)) {
            switch (lpMsg->wParam) {
            case VK_TAB:
                if (!(code & DLGC_WANTTAB)) {
                    SendMessageW(hDlg, WM_NEXTDLGCTL, GetKeyState(VK_SHIFT) < 0, 0);
                    return TRUE;
                }
                break;
            case VK_ESCAPE:
                SendMessageW(hDlg, WM_COMMAND, IDCANCEL,
                             reinterpret_cast<LPARAM>(GetDlgItem(hDlg, IDCANCEL)));
                return TRUE;
            case VK_RETURN:
                PressEnter(hDlg);
                return TRUE;
            default:
                break;
            }
        }
    }
    // A system character that is no control's mnemonic goes on to the
    // focused window (whose DefWindowProc asks for the system menu).
    if (lpMsg->message == WM_SYSCHAR && PressMnemonic(hDlg, char16_t(lpMsg->wParam)))
        return TRUE;
    TranslateMessage(lpMsg);
    DispatchMessageW(lpMsg);
    return TRUE;
}

} // extern "C"
