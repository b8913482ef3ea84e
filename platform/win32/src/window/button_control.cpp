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
        Invalidate();
    }
}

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
        // A push button takes the focus when it is pressed with the mouse.
        SetFocus(hwnd);
        if ((w = FromHandle(hwnd)) != nullptr)
            SetPushed(*w, true);
        return 0;
    case WM_LBUTTONUP: {
        if (!StateOf(*w).pushed)
            return 0;
        SetPushed(*w, false);
        // Released outside the button, the press is abandoned.
        int x = short(LOWORD(lParam)), y = short(HIWORD(lParam));
        if (x >= 0 && y >= 0 && x < w->Width() && y < w->Height())
            NotifyClicked(hwnd);
        return 0;
    }
    case WM_KILLFOCUS:
        SetPushed(*w, false);
        return 0;
    case WM_SETFOCUS:
        Invalidate();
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
        Invalidate();
        return 0;
    default:
        return DefWindowProcW(hwnd, msg, wParam, lParam);
    }
}

// "[ caption ]" with the brackets in the button's first and last cells and
// the caption centred between them; a caption too wide for the brackets
// fills the button alone, so that it is always shown whole. The focused or
// pressed button is in reverse video.
void PaintButton(const Window &w, Canvas &canvas, RECT r, bool focused) {
    bool pushed = w.control && static_cast<const ButtonState &>(*w.control).pushed;
    uint8_t attr = focused || pushed ? kAttrReverse : kAttrBold;
    int width = r.right - r.left;
    int cells = CellCount(w.text);
    canvas.Fill(RECT{r.left, r.top, r.right, r.top + 1}, U' ', attr);
    int start;
    if (cells + 2 <= width) {
        canvas.Put(r.left, r.top, U'[', attr);
        canvas.Put(r.right - 1, r.top, U']', attr);
        start = r.left + 1 + (width - 2 - cells) / 2;
    } else {
        start = r.left + (width > cells ? (width - cells) / 2 : 0);
    }
    canvas.Text(start, r.top, w.text, cells, attr);
}

} // namespace win32
