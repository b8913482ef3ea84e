// BUTTON: the push button. A click (press and release inside it), Space
// (pressed on key-down, clicked on key-up) or BM_CLICK clicks it; a click
// sends BN_CLICKED in WM_COMMAND to the parent.
#include "window/text_cells.h"
#include "window/window_internal.h"

namespace win32 {

namespace {

struct ButtonState : ControlState {
    bool pushed = false;
};

ButtonState &StateOf(Window &w) {
    if (!w.control)
        w.control = std::make_unique<ButtonState>();
    return static_cast<ButtonState &>(*w.control);
}

void SetPushed(Window &w, bool pushed) {
    if (StateOf(w).pushed != pushed) {
        StateOf(w).pushed = pushed;
        InvalidateRect(w.handle, nullptr, TRUE);
    }
}

void PaintButton(const Window &w, Canvas &canvas);

void NotifyClicked(HWND hwnd) {
    NotifyParent(hwnd, BN_CLICKED);
}

} // namespace

LRESULT CALLBACK ButtonProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    Window *w = FromHandle(hwnd);
    if (!w)
        return 0;
    switch (msg) {
    case WM_CREATE:
        StateOf(*w);
        return 0;
    case WM_GETDLGCODE:
        return DLGC_BUTTON | ((w->style & BS_TYPEMASK) == BS_DEFPUSHBUTTON ? DLGC_DEFPUSHBUTTON
                                                                           : DLGC_UNDEFPUSHBUTTON);
    case WM_KEYDOWN:
        if (wParam == VK_SPACE)
            SetPushed(*w, true);
        return 0;
    case WM_KEYUP:
        if (wParam == VK_SPACE && StateOf(*w).pushed) {
            SetPushed(*w, false);
            NotifyClicked(hwnd);
        }
        return 0;
    case WM_LBUTTONDOWN:
        // A push button takes the focus when it is pressed with the mouse,
        // and the mouse until it is released; it shows itself pressed with
        // BM_SETSTATE, as user32's button does.
        SetFocus(hwnd);
        if (FromHandle(hwnd) != nullptr) {
            SetCapture(hwnd);
            SendMessageW(hwnd, BM_SETSTATE, TRUE, 0);
        }
        return 0;
    case WM_LBUTTONUP: {
        if (!StateOf(*w).pushed)
            return 0;
        SendMessageW(hwnd, BM_SETSTATE, FALSE, 0);
        if (GetCapture() == hwnd)
            ReleaseCapture();
        // Released outside the button, the press is abandoned.
        int x = short(LOWORD(lParam)), y = short(HIWORD(lParam));
        if ((w = FromHandle(hwnd)) != nullptr && x >= 0 && y >= 0 && x < w->Width() &&
            y < w->Height())
            NotifyClicked(hwnd);
        return 0;
    }
    case WM_KILLFOCUS:
        SetPushed(*w, false);
        InvalidateRect(hwnd, nullptr, TRUE);
        return 0;
    case WM_SETFOCUS:
        InvalidateRect(hwnd, nullptr, TRUE);
        return 0;
    case WM_SETTEXT:
        DefWindowProcW(hwnd, msg, wParam, lParam);
        // The caption's width decides whether the brackets go beside it.
        LayOutDrawnExtents(GetParent(hwnd));
        InvalidateRect(hwnd, nullptr, TRUE);
        return TRUE;
    case WM_ERASEBKGND:
        return 1; // the button paints its own cells
    case WM_PAINT:
        PaintControl(hwnd, WM_CTLCOLORBTN, PaintButton);
        return 0;
    case BM_CLICK:
        // BM_CLICK is a press and a release of the left button on the button.
        SendMessageW(hwnd, WM_LBUTTONDOWN, MK_LBUTTON, 0);
        SendMessageW(hwnd, WM_LBUTTONUP, 0, 0);
        return 0;
    case BM_GETSTATE:
        return StateOf(*w).pushed ? 0x0004 /* BST_PUSHED */ : 0;
    case BM_SETSTATE:
        SetPushed(*w, wParam != 0);
        return 0;
    case BM_SETSTYLE:
        w->style = (w->style & ~DWORD(0xFFFF)) | DWORD(wParam & 0xFFFF);
        if (lParam)
            InvalidateRect(hwnd, nullptr, TRUE);
        return 0;
    default:
        return DefWindowProcW(hwnd, msg, wParam, lParam);
    }
}

namespace {

// "[ caption ]": the caption centred between brackets in the first and last
// cells the button draws (see drawn_extent.cpp); when even those are too
// few, the caption alone, centred. The focused or pressed button is in
// reverse video.
void PaintButton(const Window &w, Canvas &canvas) {
    bool focused = GetFocus() == w.handle;
    bool pushed = w.control && static_cast<const ButtonState &>(*w.control).pushed;
    uint8_t attr = focused || pushed ? kAttrReverse : kAttrBold;
    RECT r = ScreenRect(w), extent = ScreenExtent(w);
    int width = r.right - r.left;
    std::u16string stripped;
    std::u16string_view caption = WithoutPrefixes(w.text, &stripped);
    int cells = CellCount(caption);
    int left = extent.left, right = extent.right;
    canvas.Fill(RECT{left, r.top, right, r.top + 1}, U' ', attr);
    int start;
    if (cells + 2 <= right - left) {
        canvas.Put(left, r.top, U'[', attr);
        canvas.Put(right - 1, r.top, U']', attr);
        start = left + 1 + (right - left - 2 - cells) / 2;
    } else {
        start = r.left + (width > cells ? (width - cells) / 2 : 0);
    }
    canvas.Text(start, r.top, caption, cells, attr);
}

} // namespace

// Push buttons are drawn with brackets beside them; Alt and the mnemonic
// clicks one.
const WindowClass kButtonClass{.name = "BUTTON",
                               .ordinal = kButtonOrdinal,
                               .proc = ButtonProc,
                               .extent = WindowClass::Extent::kBrackets,
                               .mnemonic = WindowClass::Mnemonic::kClicks,
                               .buttonStyles = true};

} // namespace win32
