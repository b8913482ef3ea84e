// Dialog boxes: creation from a template, the modal loop, EndDialog, the
// dialog class's default procedure (DefDlgProc) and the dialog-item calls.
#include "window/dlu_layout.h"
#include "window/window_internal.h"

#include <algorithm>
#include <cstdio>
#include <string_view>

namespace win32 {

namespace {

constexpr size_t kDlgProcSlot = 1;
constexpr size_t kMsgResultSlot = 0;
// An in-memory template is trusted, as Win32 trusts it; this only bounds
// the parser's reading.
constexpr size_t kInMemoryTemplateBytes = size_t(1) << 20;

int LineCount(std::u16string_view text) {
    return 1 + int(std::count(text.begin(), text.end(), u'\n'));
}

RECT DialogScreenRect(const DialogTemplate &t) {
    POINT client = DialogClientCells(t.cx, t.cy);
    int width = client.x + 2, height = client.y + 2; // border and caption row
    DisplayOutput &d = CurrentOutput();
    RECT pos = DluRectToCells(RECT{t.x, t.y, t.x, t.y});
    int left = pos.left, top = pos.top;
    if (t.style & DS_CENTER) {
        left = (d.Cols() - width) / 2;
        top = (d.Rows() - height) / 2;
    }
    // Win32 keeps a new dialog inside the screen.
    left = std::max(0, std::min(left, d.Cols() - width));
    top = std::max(0, std::min(top, d.Rows() - height));
    return RECT{left, top, left + width, top + height};
}

HWND CreateDialogWindows(const DialogTemplate &t, HWND owner, DLGPROC proc) {
    // The dialog is shown only once WM_INITDIALOG has been handled.
    DWORD style = DWORD(t.style) & ~DWORD(WS_VISIBLE);
    HWND dialog = CreateWindowInternal(kDialogClass, style, t.exStyle, 0, owner,
                                       DialogScreenRect(t), t.title);
    Window *w = FromHandle(dialog);
    w->dialogSlots[kDlgProcSlot] = reinterpret_cast<LONG_PTR>(proc);
    w->children.reserve(t.items.size());
    for (const DialogItem &item : t.items) {
        const WindowClass *cls = FindWindowClass(item.windowClass);
        if (!cls) {
            std::fputs("win32: dialog control of an unknown window class\n", stderr);
            DestroyWindowInternal(dialog);
            return nullptr;
        }
        std::u16string_view text = item.text.IsOrdinal() ? std::u16string_view() : item.text.name;
        int lines = cls->heightFromTextLines ? LineCount(text) : 1;
        RECT cells = ControlCells(item, cls->dropsList, lines);
        CreateWindowInternal(*cls, item.style | WS_CHILD, item.exStyle, item.id, dialog, cells,
                             text);
        if (!IsWindow(dialog))
            return nullptr;
    }
    LayOutDrawnExtents(dialog);
    return dialog;
}

// Messages whose DLGPROC result is the message's result itself; for all
// others the result is DWLP_MSGRESULT.
bool ResultIsReturnValue(UINT msg) {
    return msg == WM_INITDIALOG || IsCtlColorMessage(msg);
}

// Moves the focus as the dialog manager does: an edit gets its whole text
// selected (DLGC_HASSETSEL), up to selectionEnd.
void DialogSetFocus(HWND control, LPARAM selectionEnd = -1) {
    if (!control)
        return;
    if (SendMessageW(control, WM_GETDLGCODE, 0, 0) & DLGC_HASSETSEL)
        SendMessageW(control, EM_SETSEL, 0, selectionEnd);
    SetFocus(control);
}

LRESULT DefDialogHandling(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    Window *w = FromHandle(hwnd);
    switch (msg) {
    case WM_CLOSE:
        // DefDlgProc turns WM_CLOSE into a posted IDCANCEL click.
        PostMessageW(hwnd, WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED),
                     reinterpret_cast<LPARAM>(GetDlgItem(hwnd, IDCANCEL)));
        return 0;
    case WM_ERASEBKGND: {
        // The dialog's brush is what its procedure answers to WM_CTLCOLORDLG.
        HDC dc = reinterpret_cast<HDC>(wParam);
        auto brush = reinterpret_cast<HBRUSH>(
            SendMessageW(hwnd, WM_CTLCOLORDLG, wParam, reinterpret_cast<LPARAM>(hwnd)));
        RECT client;
        GetClientRect(hwnd, &client);
        FillRect(dc, &client, brush);
        return 1;
    }
    case WM_NEXTDLGCTL: {
        HWND target = LOWORD(lParam) ? reinterpret_cast<HWND>(wParam)
                                     : GetNextDlgTabItem(hwnd, GetFocus(), wParam != 0);
        DialogSetFocus(target);
        return 0;
    }
    case DM_GETDEFID: {
        if (w->defaultId)
            return MAKELONG(w->defaultId, DC_HASDEFID);
        for (HWND h : w->children) {
            Window *c = FromHandle(h);
            if (c && c->cls->buttonStyles && (c->style & BS_TYPEMASK) == BS_DEFPUSHBUTTON)
                return MAKELONG(c->id, DC_HASDEFID);
        }
        return 0;
    }
    case DM_SETDEFID:
        w->defaultId = int(wParam);
        // user32 keeps the default identifier where the dialog's result
        // goes: a dialog that WM_QUIT ends, before any EndDialog, returns it.
        if (!w->dialogEnded)
            w->dialogResult = INT_PTR(wParam);
        return TRUE;
    case WM_SETFOCUS:
        // The dialog passes the focus on to its first control that takes it,
        // unless it is ending: EndDialog gives it the focus to take it from
        // its controls.
        if (!w || !w->dialogEnded)
            DialogSetFocus(GetNextDlgTabItem(hwnd, nullptr, FALSE));
        return 0;
    default:
        return DefWindowProcW(hwnd, msg, wParam, lParam);
    }
}

} // namespace

LRESULT CALLBACK DialogProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    Window *w = FromHandle(hwnd);
    if (!w)
        return 0;
    auto proc = reinterpret_cast<DLGPROC>(w->dialogSlots[kDlgProcSlot]);
    if (proc) {
        w->dialogSlots[kMsgResultSlot] = 0;
        INT_PTR handled = proc(hwnd, msg, wParam, lParam);
        if ((w = FromHandle(hwnd)) == nullptr)
            return handled;
        if (handled)
            return ResultIsReturnValue(msg) ? handled : w->dialogSlots[kMsgResultSlot];
    }
    return DefDialogHandling(hwnd, msg, wParam, lParam);
}

INT_PTR RunDialog(const DialogTemplate &t, HWND owner, DLGPROC proc, LPARAM param) {
    HWND ownerTop = TopLevelOf(owner);
    HWND dialog = CreateDialogWindows(t, ownerTop, proc);
    if (!dialog)
        return -1;
    // A modal dialog disables its owner while it runs.
    bool disableOwner = ownerTop && IsWindowEnabled(ownerTop);
    if (disableOwner)
        EnableWindowInternal(ownerTop, false);
    if (t.style & DS_SETFONT)
        SendMessageW(dialog, WM_SETFONT, 0, 0);
    // Until DM_SETDEFID or EndDialog says otherwise the result is IDOK: a
    // dialog whose modal loop WM_QUIT ends returns it, as user32 does.
    if (Window *w = FromHandle(dialog))
        w->dialogResult = IDOK;
    HWND first = GetNextDlgTabItem(dialog, nullptr, FALSE);
    // The first focus selects the edit's text as EM_SETSEL(0, INT_MAX);
    // later moves by the dialog manager send EM_SETSEL(0, -1).
    if (IsWindow(dialog) &&
        SendMessageW(dialog, WM_INITDIALOG, reinterpret_cast<WPARAM>(first), param) && first)
        DialogSetFocus(first, 0x7FFFFFFF);
    if (Window *w = FromHandle(dialog); w && !w->dialogEnded && (t.style & WS_VISIBLE))
        ShowWindowInternal(dialog, true);
    MSG msg;
    for (Window *w = FromHandle(dialog); w && !w->dialogEnded; w = FromHandle(dialog)) {
        if (!GetMessageW(&msg, nullptr, 0, 0)) {
            // WM_QUIT ends the modal loop and is posted again for the loop
            // outside it.
            PostQuitMessage(int(msg.wParam));
            break;
        }
        if (!IsDialogMessageW(dialog, &msg)) {
            TranslateMessage(&msg);
            DispatchMessageW(&msg);
        }
    }
    if (disableOwner)
        EnableWindowInternal(ownerTop, true);
    Window *w = FromHandle(dialog);
    INT_PTR result = w ? w->dialogResult : -1;
    DestroyWindowInternal(dialog);
    return result;
}

// The dialog class (#32770): DLGWINDOWEXTRA bytes for its slots.
const WindowClass kDialogClass{.name = "#32770", .proc = DialogProc, .dialog = true};

} // namespace win32

using namespace win32;

extern "C" {

INT_PTR WINAPI DialogBoxIndirectParamW(HINSTANCE, LPCDLGTEMPLATEW hDialogTemplate, HWND hWndParent,
                                       DLGPROC lpDialogFunc, LPARAM dwInitParam) {
    if (hWndParent && !IsWindow(hWndParent))
        return 0; // an invalid owner fails with 0, other failures with -1
    if (!hDialogTemplate)
        return -1;
    // A template inside a registered resource is read within that resource.
    size_t size = ResourceBytesFrom(hDialogTemplate);
    DialogTemplate t;
    std::string error;
    if (!ParseDialogTemplate(hDialogTemplate, size ? size : kInMemoryTemplateBytes, &t, &error)) {
        std::fprintf(stderr, "win32: dialog template: %s\n", error.c_str());
        return -1;
    }
    return RunDialog(t, hWndParent, lpDialogFunc, dwInitParam);
}

BOOL WINAPI EndDialog(HWND hDlg, INT_PTR nResult) {
    Window *w = FromHandle(hDlg);
    if (!w || !w->cls->dialog)
        return FALSE;
    // The dialog is hidden at once and destroyed when its modal loop ends.
    // A control of it with the focus loses it to the dialog first, so that
    // it sees WM_KILLFOCUS while the dialog is still whole.
    w->dialogEnded = true;
    w->dialogResult = nResult;
    HWND focus = GetFocus();
    while (focus && focus != hDlg)
        focus = GetParent(focus);
    if (focus == hDlg && GetFocus() != hDlg)
        SetFocus(hDlg);
    ShowWindowInternal(hDlg, false);
    return TRUE;
}

HWND WINAPI GetDlgItem(HWND hDlg, int nIDDlgItem) {
    Window *w = FromHandle(hDlg);
    if (!w)
        return nullptr;
    for (HWND h : w->children) {
        Window *c = FromHandle(h);
        if (c && c->id == nIDDlgItem)
            return h;
    }
    return nullptr;
}

int WINAPI GetDlgCtrlID(HWND hWnd) {
    Window *w = FromHandle(hWnd);
    return w && w->parent ? w->id : 0;
}

UINT WINAPI GetDlgItemTextW(HWND hDlg, int nIDDlgItem, LPWSTR lpString, int cchMax) {
    HWND item = GetDlgItem(hDlg, nIDDlgItem);
    if (!item) {
        if (lpString && cchMax > 0)
            lpString[0] = 0;
        return 0;
    }
    return UINT(GetWindowTextW(item, lpString, cchMax));
}

BOOL WINAPI SetDlgItemTextW(HWND hDlg, int nIDDlgItem, LPCWSTR lpString) {
    HWND item = GetDlgItem(hDlg, nIDDlgItem);
    return item ? SetWindowTextW(item, lpString) : FALSE;
}

BOOL WINAPI MapDialogRect(HWND hDlg, LPRECT lpRect) {
    Window *w = FromHandle(hDlg);
    if (!w || !w->cls->dialog || !lpRect)
        return FALSE;
    *lpRect = DluRectToCells(*lpRect);
    return TRUE;
}

} // extern "C"
