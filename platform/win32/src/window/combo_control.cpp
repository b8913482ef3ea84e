// COMBOBOX with CBS_DROPDOWN: an edit part (a child edit control, id 1001 as
// on Win32) and a drop button in the last cell. F4 or a click on the button
// opens the list, which has no items and shows as an empty box. Without
// CBS_AUTOHSCROLL the edit part takes only what fits its visible width.
#include "window/window_internal.h"

#include <algorithm>

namespace win32 {

namespace {

struct ComboState : ControlState {
    HWND edit = nullptr;
    bool dropped = false;
    bool settingText = false; // WM_SETTEXT is no user edit: no CBN_EDITCHANGE
};

ComboState &StateOf(Window &w) {
    if (!w.control)
        w.control = std::make_unique<ComboState>();
    return static_cast<ComboState &>(*w.control);
}

// The edit part's control identifier, as on Win32.
constexpr int kComboEditId = 1001;
constexpr int kListRows = 3; // an empty list: its frame and one empty row

void ShowDropDown(HWND hwnd, bool show) {
    Window *w = FromHandle(hwnd);
    if (!w || StateOf(*w).dropped == show)
        return;
    WindowSystem &s = System();
    if (show && s.droppedCombo && s.droppedCombo != hwnd)
        ComboCloseUp(s.droppedCombo);
    StateOf(*w).dropped = show;
    s.droppedCombo = show ? hwnd : nullptr;
    Invalidate();
    NotifyParent(hwnd, show ? CBN_DROPDOWN : CBN_CLOSEUP);
}

} // namespace

bool ComboIsDropped(HWND combo) {
    Window *w = FromHandle(combo);
    return w && w->kind == WindowKind::kComboBox && StateOf(*w).dropped;
}

void ComboCloseUp(HWND combo) {
    ShowDropDown(combo, false);
}

LRESULT CALLBACK ComboBoxProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    Window *w = FromHandle(hwnd);
    if (!w)
        return 0;
    ComboState &c = StateOf(*w);
    switch (msg) {
    case WM_CREATE: {
        DWORD editStyle =
            WS_CHILD | WS_VISIBLE | ((w->style & CBS_AUTOHSCROLL) ? ES_AUTOHSCROLL : 0);
        RECT r{0, 0, std::max<LONG>(1, w->Width() - 1), 1};
        HWND edit = CreateWindowInternal(WindowKind::kEdit, EditProc, editStyle, 0, kComboEditId,
                                         hwnd, r, u"");
        if ((w = FromHandle(hwnd)) != nullptr)
            StateOf(*w).edit = edit;
        return 0;
    }
    case WM_GETDLGCODE:
        return DLGC_WANTCHARS | DLGC_WANTARROWS;
    case WM_SETFOCUS:
        // The focus goes on to the edit part, with its text selected.
        SendMessageW(c.edit, EM_SETSEL, 0, -1);
        SetFocus(c.edit);
        return 0;
    case WM_SETTEXT: {
        c.settingText = true;
        LRESULT r = SendMessageW(c.edit, WM_SETTEXT, wParam, lParam);
        if ((w = FromHandle(hwnd)) != nullptr)
            StateOf(*w).settingText = false;
        return r;
    }
    case WM_GETTEXT:
    case WM_GETTEXTLENGTH:
        return SendMessageW(c.edit, msg, wParam, lParam);
    case WM_COMMAND:
        if (reinterpret_cast<HWND>(lParam) == c.edit) {
            switch (HIWORD(wParam)) {
            case EN_CHANGE:
                if (!c.settingText)
                    NotifyParent(hwnd, CBN_EDITCHANGE);
                break;
            case EN_SETFOCUS:
                NotifyParent(hwnd, CBN_SETFOCUS);
                break;
            case EN_KILLFOCUS:
                ShowDropDown(hwnd, false);
                NotifyParent(hwnd, CBN_KILLFOCUS);
                break;
            }
        }
        return 0;
    case WM_LBUTTONDOWN:
        // A click on the drop button (the part not covered by the edit).
        SetFocus(hwnd);
        ShowDropDown(hwnd, !ComboIsDropped(hwnd));
        return 0;
    case CB_SHOWDROPDOWN:
        ShowDropDown(hwnd, wParam != 0);
        return TRUE;
    case CB_GETDROPPEDSTATE:
        return c.dropped;
    case CB_GETCOUNT:
        return 0;
    case CB_LIMITTEXT:
        return SendMessageW(c.edit, EM_LIMITTEXT, wParam, 0);
    case CB_GETEDITSEL:
        return SendMessageW(c.edit, EM_GETSEL, wParam, lParam);
    case CB_SETEDITSEL:
        SendMessageW(c.edit, EM_SETSEL, WPARAM(short(LOWORD(lParam))), short(HIWORD(lParam)));
        return TRUE;
    case WM_DESTROY:
        if (System().droppedCombo == hwnd)
            System().droppedCombo = nullptr;
        return 0;
    default:
        return DefWindowProcW(hwnd, msg, wParam, lParam);
    }
}

void PaintComboBox(const Window &w, Canvas &canvas, RECT r) {
    bool dropped = w.control && static_cast<const ComboState &>(*w.control).dropped;
    canvas.Put(r.right - 1, r.top, U'▼', dropped ? kAttrReverse : kAttrNormal);
}

void PaintComboList(const Window &w, Canvas &canvas, RECT r) {
    (void)w;
    int top = r.top + 1, bottom = top + kListRows - 1;
    canvas.Fill(RECT{r.left, top, r.right, bottom + 1}, U' ', kAttrNormal);
    for (int col = r.left + 1; col < r.right - 1; ++col) {
        canvas.Put(col, top, U'─', kAttrNormal);
        canvas.Put(col, bottom, U'─', kAttrNormal);
    }
    for (int row = top + 1; row < bottom; ++row) {
        canvas.Put(r.left, row, U'│', kAttrNormal);
        canvas.Put(r.right - 1, row, U'│', kAttrNormal);
    }
    canvas.Put(r.left, top, U'┌', kAttrNormal);
    canvas.Put(r.right - 1, top, U'┐', kAttrNormal);
    canvas.Put(r.left, bottom, U'└', kAttrNormal);
    canvas.Put(r.right - 1, bottom, U'┘', kAttrNormal);
}

} // namespace win32
