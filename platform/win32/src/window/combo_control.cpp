// COMBOBOX with CBS_DROPDOWN: an edit part (a child edit control, id 1001 as
// on Win32) and a drop button in the last cell. F4 or a click on the button
// opens the list, which has no items and shows as an empty box: a pop-up
// window of its own above the dialog, while the combo box has the mouse
// captured, so that the next click anywhere closes it. Without
// CBS_AUTOHSCROLL the edit part takes only what fits its visible width.
#include "window/window_internal.h"

#include <algorithm>

namespace win32 {

namespace {

struct ComboState : ControlState {
    HWND edit = nullptr;
    HWND list = nullptr;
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
constexpr int kListRows = 3; // an empty list: its border and one empty row

void ShowDropDown(HWND hwnd, bool show) {
    Window *w = FromHandle(hwnd);
    if (!w || StateOf(*w).dropped == show)
        return;
    ComboState &c = StateOf(*w);
    c.dropped = show;
    RECT button{w->Width() - 1, 0, w->Width(), 1};
    InvalidateRect(hwnd, &button, TRUE);
    if (Window *list = FromHandle(c.list); list && show) {
        RECT r = ScreenRect(*w);
        list->rect = list->extent = RECT{r.left, r.top + 1, r.right, r.top + 1 + kListRows};
        BringToTop(list->handle);
        ShowWindowInternal(list->handle, true);
        // Taking the mouse from another combo box closes that one's list.
        SetCapture(hwnd);
    } else if (list) {
        if (GetCapture() == hwnd)
            ReleaseCapture();
        ShowWindowInternal(list->handle, false);
    }
    NotifyParent(hwnd, show ? CBN_DROPDOWN : CBN_CLOSEUP);
}

void PaintComboBox(const Window &w, Canvas &canvas);

} // namespace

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
        HWND edit = CreateWindowInternal(kEditClass, editStyle, 0, kComboEditId, hwnd, r, u"");
        // Not a child: the list lies over the dialog's other controls and
        // may reach past its border. Its border and its empty client area,
        // erased blank, are all it draws.
        HWND list =
            CreateWindowInternal(kComboListClass, WS_POPUP | WS_BORDER, 0, 0, hwnd, RECT{}, u"");
        if ((w = FromHandle(hwnd)) != nullptr) {
            StateOf(*w).edit = edit;
            StateOf(*w).list = list;
        }
        return 0;
    }
    case WM_GETDLGCODE:
        return DLGC_WANTCHARS | DLGC_WANTARROWS;
    case WM_SETFOCUS:
        // The focus goes on to the edit part, its selection left as it was:
        // the combo box answers WM_GETDLGCODE without DLGC_HASSETSEL, so a
        // Tab into it selects nothing, and it selects nothing itself (as
        // user32 under Wine does).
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
        // While the list is open, any click closes it (the combo box has
        // the mouse); else a click on the drop button (the part not covered
        // by the edit) opens it.
        if (c.dropped) {
            ShowDropDown(hwnd, false);
            return 0;
        }
        SetFocus(hwnd);
        ShowDropDown(hwnd, true);
        return 0;
    case WM_CAPTURECHANGED:
        if (reinterpret_cast<HWND>(lParam) != hwnd)
            ShowDropDown(hwnd, false);
        return 0;
    case WM_ERASEBKGND:
        return 1; // the combo box paints its own cells
    case WM_PAINT:
        PaintControl(hwnd, WM_CTLCOLOREDIT, PaintComboBox);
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
        DestroyWindowInternal(c.list);
        return 0;
    default:
        // The edit part's colours are the dialog's to choose.
        if (IsCtlColorMessage(msg))
            return SendMessageW(GetParent(hwnd), msg, wParam, lParam);
        return DefWindowProcW(hwnd, msg, wParam, lParam);
    }
}

namespace {

void PaintComboBox(const Window &w, Canvas &canvas) {
    bool dropped = w.control && static_cast<const ComboState &>(*w.control).dropped;
    RECT r = ScreenRect(w);
    canvas.Put(r.right - 1, r.top, U'▼', dropped ? kAttrReverse : kAttrNormal);
}

} // namespace

// A combo box's template height takes in its list; its child edit control
// is its edit part.
const WindowClass kComboBoxClass{.name = "COMBOBOX",
                                 .ordinal = kComboBoxOrdinal,
                                 .proc = ComboBoxProc,
                                 .dropsList = true,
                                 .hasEditPart = true};
// The drop-down list: a pop-up with a background brush, above the dialog
// but never active. Its border and its empty client area are all it draws.
const WindowClass kComboListClass{
    .name = "COMBOLBOX", .proc = DefWindowProcW, .backgroundBrush = true, .neverActive = true};

} // namespace win32
