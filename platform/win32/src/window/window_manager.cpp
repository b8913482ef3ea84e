// Windows: creation and destruction, parent and z-order, activation and
// keyboard focus, text, long values, position and size.
#include "window/cell_rect.h"
#include "window/window_internal.h"

#include <algorithm>
#include <cstdlib>
#include <cstdint>
#include <iterator>

namespace win32 {

namespace {

// Handles are never reused, so that a handle kept past its window's end is
// simply not a window any more (IsWindow is FALSE) until the process ends.
uintptr_t nextHandle = kHandleBase;

HWND NewHandle() {
    nextHandle += kHandleStep;
    return reinterpret_cast<HWND>(nextHandle);
}

void AddWindow(WindowSystem &s, HWND h, std::unique_ptr<Window> w) {
    size_t n = HandleNumber(h);
    // Handles are numbered in order, so the table nearly always grows by
    // the one window; a dialog's windows fit in its first allocation.
    if (s.windows.capacity() == 0)
        s.windows.reserve(64);
    if (n == s.windows.size()) {
        s.windows.push_back(std::move(w));
        return;
    }
    if (n > s.windows.size())
        s.windows.resize(n + 1);
    s.windows[n] = std::move(w);
}

LRESULT CALLBACK DesktopProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    return DefWindowProcW(hwnd, msg, wParam, lParam);
}

} // namespace

// The desktop: the screen, erased with the window colour.
const WindowClass kDesktopClass{
    .name = "#32769", .proc = DesktopProc, .backgroundBrush = true, .desktop = true};

namespace {

// The dialog slots are extra window bytes of the dialog class, one LONG_PTR
// each at offsets 0, sizeof(LONG_PTR) and 2 * sizeof(LONG_PTR); any other
// index names none.
LONG_PTR *DialogSlot(Window &w, int nIndex) {
    if (!w.cls->dialog || nIndex < 0 || nIndex % sizeof(LONG_PTR) != 0)
        return nullptr;
    size_t slot = size_t(nIndex) / sizeof(LONG_PTR);
    return slot < std::size(w.dialogSlots) ? &w.dialogSlots[slot] : nullptr;
}

HWND CreateDesktop(WindowSystem &s) {
    auto w = std::make_unique<Window>();
    w->handle = NewHandle();
    w->cls = &kDesktopClass;
    w->proc = kDesktopClass.proc;
    w->style = WS_VISIBLE;
    HWND h = w->handle;
    AddWindow(s, h, std::move(w));
    return h;
}

} // namespace

WindowSystem &MakeSystem() {
    static WindowSystem s;
    s.desktop = CreateDesktop(s);
    return s;
}

void ResetWindowSystem() {
    WindowSystem &s = System();
    s = WindowSystem{};
    s.desktop = CreateDesktop(s);
}

bool IsShown(const Window &w) {
    for (const Window *p = &w; p; p = FromHandle(p->parent))
        if (!p->Visible() || p->destroying)
            return false;
    return true;
}

namespace {
// A window that has just become visible is painted whole, border and all.
void PaintWhenShown(Window &w) {
    if (!IsShown(w))
        return;
    InvalidateBorder(w);
    InvalidateRect(w.handle, nullptr, TRUE);
}

// What a window covered is painted again by the windows under it: the
// windows below a top-level one and the desktop, or a control's parent.
void PaintWhatWasUnder(const Window &w, const RECT &screenExtent) {
    if (w.IsTopLevel()) {
        InvalidateScreenArea(screenExtent, w.handle);
    } else if (Window *parent = FromHandle(w.parent); parent && IsShown(*parent)) {
        POINT o = ClientOrigin(*parent);
        RECT area = Offset(screenExtent, POINT{-o.x, -o.y});
        InvalidateRect(parent->handle, &area, TRUE);
    }
}
} // namespace

void BringToTop(HWND hwnd) {
    auto &z = System().zOrder;
    auto it = std::find(z.begin(), z.end(), hwnd);
    if (it == z.end() || it + 1 == z.end())
        return;
    z.erase(it);
    z.push_back(hwnd);
    RestartPaintSearch();
    if (Window *w = FromHandle(hwnd); w && w->Visible())
        PaintWhenShown(*w);
}

void NotifyParent(HWND control, WORD code) {
    if (Window *w = FromHandle(control))
        SendMessageW(GetParent(control), WM_COMMAND, MAKEWPARAM(w->id, code),
                     reinterpret_cast<LPARAM>(control));
}

HWND CreateWindowInternal(const WindowClass &cls, DWORD style, DWORD exStyle, int id, HWND parent,
                          const RECT &rect, std::u16string_view text) {
    WindowSystem &s = System();
    auto w = std::make_unique<Window>();
    HWND h = NewHandle();
    w->handle = h;
    w->cls = &cls;
    w->proc = cls.proc;
    w->style = style;
    w->exStyle = exStyle;
    w->id = id;
    w->rect = rect;
    w->extent = rect;
    w->text = text;
    Window *parentWindow = FromHandle(parent);
    bool child = (style & WS_CHILD) && parentWindow && !parentWindow->cls->desktop;
    if (child)
        w->parent = parent;
    else if (parentWindow && !parentWindow->cls->desktop)
        w->owner = TopLevelOf(parent);
    Window *window = w.get();
    AddWindow(s, h, std::move(w));
    if (child) {
        parentWindow->children.push_back(h);
    } else {
        s.zOrder.push_back(h);
        window->centred = IsCentredOnScreen(rect);
    }
    RestartPaintSearch();
    SendMessageW(h, WM_CREATE, 0, 0);
    if (Window *created = FromHandle(h))
        PaintWhenShown(*created);
    if (!child)
        UpdateActivation();
    return h;
}

void DestroyWindowInternal(HWND hwnd) {
    Window *w = FromHandle(hwnd);
    if (!w || w->destroying || w->cls->desktop)
        return;
    WindowSystem &s = System();
    RestartPaintSearch();
    bool topLevel = w->IsTopLevel();
    if (IsShown(*w))
        PaintWhatWasUnder(*w, ScreenExtent(*w));
    w->destroying = true;
    ForgetUpdate(*w);
    if (s.capture == hwnd)
        ReleaseCapture();
    DestroyCaretOf(hwnd);
    if (topLevel) {
        // Win32 hides a window before destroying it, which hands activation
        // and the focus to the window below.
        w->style &= ~WS_VISIBLE;
        UpdateActivation();
    } else if (Window *top = FromHandle(TopLevelOf(hwnd)); top && IsDescendant(hwnd, top->focus)) {
        top->focus = nullptr;
    }
    // WM_DESTROY reaches the window before its children, WM_NCDESTROY after.
    SendMessageW(hwnd, WM_DESTROY, 0, 0);
    if ((w = FromHandle(hwnd)) != nullptr) {
        std::vector<HWND> children = w->children;
        for (HWND child : children)
            DestroyWindowInternal(child);
    }
    SendMessageW(hwnd, WM_NCDESTROY, 0, 0);
    if ((w = FromHandle(hwnd)) == nullptr)
        return;
    if (Window *parent = FromHandle(w->parent)) {
        auto &list = parent->children;
        list.erase(std::remove(list.begin(), list.end(), hwnd), list.end());
    }
    s.zOrder.erase(std::remove(s.zOrder.begin(), s.zOrder.end(), hwnd), s.zOrder.end());
    if (s.active == hwnd)
        s.active = nullptr;
    s.windows[HandleNumber(hwnd)].reset();
    if (topLevel)
        UpdateActivation();
}

void ShowWindowInternal(HWND hwnd, bool show) {
    Window *w = FromHandle(hwnd);
    if (!w || w->Visible() == show)
        return;
    RestartPaintSearch();
    if (show) {
        w->style |= WS_VISIBLE;
        PaintWhenShown(*w);
    } else {
        if (IsShown(*w))
            PaintWhatWasUnder(*w, ScreenExtent(*w));
        w->style &= ~WS_VISIBLE;
        ForgetUpdate(*w);
    }
    if (w->IsTopLevel())
        UpdateActivation();
}

void EnableWindowInternal(HWND hwnd, bool enable) {
    if (Window *w = FromHandle(hwnd); w && w->Enabled() != enable) {
        if (enable)
            w->style &= ~WS_DISABLED;
        else
            w->style |= WS_DISABLED;
        SendMessageW(hwnd, WM_ENABLE, enable, 0);
    }
}

HWND TopLevelOf(HWND hwnd) {
    Window *w = FromHandle(hwnd);
    while (w && w->parent)
        w = FromHandle(w->parent);
    return w ? w->handle : nullptr;
}

bool IsDescendant(HWND ancestor, HWND hwnd) {
    for (Window *w = FromHandle(hwnd); w; w = FromHandle(w->parent))
        if (w->handle == ancestor)
            return true;
    return false;
}

void UpdateActivation() {
    WindowSystem &s = System();
    HWND top = nullptr;
    for (auto it = s.zOrder.rbegin(); it != s.zOrder.rend(); ++it) {
        Window *w = FromHandle(*it);
        // A drop-down list is above its window but never active.
        if (w && w->Visible() && !w->destroying && !w->cls->neverActive) {
            top = *it;
            break;
        }
    }
    if (top == s.active)
        return;
    HWND oldFocus = nullptr;
    if (Window *old = FromHandle(s.active))
        oldFocus = FromHandle(old->focus) ? old->focus : nullptr;
    s.active = top;
    Window *now = FromHandle(top);
    HWND newFocus = now && FromHandle(now->focus) ? now->focus : nullptr;
    if (oldFocus)
        SendMessageW(oldFocus, WM_KILLFOCUS, reinterpret_cast<WPARAM>(newFocus), 0);
    if (newFocus && s.active == top)
        SendMessageW(newFocus, WM_SETFOCUS, reinterpret_cast<WPARAM>(oldFocus), 0);
}

bool IsCentredOnScreen(const RECT &r) {
    DisplayOutput &d = CurrentOutput();
    auto balanced = [](LONG before, LONG after) { return std::abs(before - after) <= 1; };
    return balanced(r.left, d.Cols() - r.right) && balanced(r.top, d.Rows() - r.bottom);
}

RECT ClientArea(const Window &w, const RECT &windowRect) {
    // Top-level windows have a one-cell border; with WS_CAPTION its top row is
    // the caption. Controls draw their borders inside their own cells.
    if (!w.IsTopLevel())
        return windowRect;
    return RECT{windowRect.left + 1, windowRect.top + 1, windowRect.right - 1,
                windowRect.bottom - 1};
}

POINT ClientOrigin(const Window &w) {
    RECT client = ClientArea(w, ScreenRect(w));
    return POINT{client.left, client.top};
}

RECT ScreenRect(const Window &w) {
    if (w.cls->desktop) {
        DisplayOutput &d = CurrentOutput();
        return RECT{0, 0, d.Cols(), d.Rows()};
    }
    RECT r = w.rect;
    if (Window *parent = FromHandle(w.parent)) {
        POINT o = ClientOrigin(*parent);
        r.left += o.x;
        r.right += o.x;
        r.top += o.y;
        r.bottom += o.y;
    }
    return r;
}

} // namespace win32

using namespace win32;

extern "C" {

HWND WINAPI SetFocus(HWND hWnd) {
    WindowSystem &s = System();
    HWND previous = GetFocus();
    if (!hWnd) {
        if (Window *active = FromHandle(s.active); active && previous) {
            active->focus = nullptr;
            SendMessageW(previous, WM_KILLFOCUS, 0, 0);
        }
        return previous;
    }
    Window *w = FromHandle(hWnd);
    if (!w || w->cls->desktop)
        return nullptr;
    Window *top = FromHandle(TopLevelOf(hWnd));
    if (top->focus == hWnd)
        return previous;
    HWND old = FromHandle(top->focus) ? top->focus : nullptr;
    top->focus = hWnd;
    // SetFocus also activates the window's top-level window, which comes to
    // the top (as Win32 documents SetFocus, and as user32 does).
    if (top->handle != s.active && top->Visible() && top->Enabled() && !top->cls->neverActive) {
        BringToTop(top->handle);
        UpdateActivation();
        return previous;
    }
    // A window that is not the active one keeps the focus for when it is
    // active again; keys go to the focus of the active (topmost) window.
    if (top->handle == s.active) {
        if (old)
            SendMessageW(old, WM_KILLFOCUS, reinterpret_cast<WPARAM>(hWnd), 0);
        if (FromHandle(hWnd))
            SendMessageW(hWnd, WM_SETFOCUS, reinterpret_cast<WPARAM>(old), 0);
    }
    return previous;
}

HWND WINAPI GetFocus(void) {
    Window *active = FromHandle(System().active);
    return active && FromHandle(active->focus) ? active->focus : nullptr;
}

HWND WINAPI GetParent(HWND hWnd) {
    // For a top-level window GetParent gives its owner.
    Window *w = FromHandle(hWnd);
    if (!w)
        return nullptr;
    return w->parent ? w->parent : w->owner;
}

BOOL WINAPI IsWindow(HWND hWnd) {
    return FromHandle(hWnd) != nullptr;
}

BOOL WINAPI IsWindowVisible(HWND hWnd) {
    Window *w = FromHandle(hWnd);
    if (!w)
        return FALSE;
    for (; w; w = FromHandle(w->parent))
        if (!w->Visible())
            return FALSE;
    return TRUE;
}

BOOL WINAPI IsWindowEnabled(HWND hWnd) {
    Window *w = FromHandle(hWnd);
    return w && w->Enabled();
}

int WINAPI GetWindowTextW(HWND hWnd, LPWSTR lpString, int nMaxCount) {
    if (!lpString || nMaxCount <= 0)
        return 0;
    if (!FromHandle(hWnd)) {
        lpString[0] = 0;
        return 0;
    }
    return int(
        SendMessageW(hWnd, WM_GETTEXT, WPARAM(nMaxCount), reinterpret_cast<LPARAM>(lpString)));
}

int WINAPI GetWindowTextLengthW(HWND hWnd) {
    return int(SendMessageW(hWnd, WM_GETTEXTLENGTH, 0, 0));
}

BOOL WINAPI SetWindowTextW(HWND hWnd, LPCWSTR lpString) {
    if (!FromHandle(hWnd))
        return FALSE;
    return BOOL(SendMessageW(hWnd, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(lpString)));
}

BOOL WINAPI GetWindowRect(HWND hWnd, LPRECT lpRect) {
    Window *w = FromHandle(hWnd);
    if (!w || !lpRect)
        return FALSE;
    *lpRect = ScreenRect(*w);
    return TRUE;
}

BOOL WINAPI GetClientRect(HWND hWnd, LPRECT lpRect) {
    Window *w = FromHandle(hWnd);
    if (!w || !lpRect)
        return FALSE;
    RECT client = ClientArea(*w, ScreenRect(*w));
    *lpRect = RECT{0, 0, std::max<LONG>(0, client.right - client.left),
                   std::max<LONG>(0, client.bottom - client.top)};
    return TRUE;
}

BOOL WINAPI SetWindowPos(HWND hWnd, HWND hWndInsertAfter, int X, int Y, int cx, int cy,
                         UINT uFlags) {
    Window *w = FromHandle(hWnd);
    if (!w || w->cls->desktop)
        return FALSE;
    RECT r = w->rect;
    bool moved = !(uFlags & SWP_NOMOVE) && (X != r.left || Y != r.top);
    bool sized = !(uFlags & SWP_NOSIZE) && (cx != r.right - r.left || cy != r.bottom - r.top);
    if (!(uFlags & SWP_NOSIZE)) {
        r.right = r.left + std::max(0, cx);
        r.bottom = r.top + std::max(0, cy);
    }
    if (!(uFlags & SWP_NOMOVE)) {
        r = RECT{X, Y, X + (r.right - r.left), Y + (r.bottom - r.top)};
    }
    if (moved && w->IsTopLevel())
        w->centred = IsCentredOnScreen(r);
    if (moved || sized) {
        bool shown = IsShown(*w);
        if (shown)
            PaintWhatWasUnder(*w, ScreenExtent(*w));
        RECT old = w->rect;
        w->rect = r;
        w->extent =
            RECT{w->extent.left + r.left - old.left, w->extent.top + r.top - old.top,
                 w->extent.right + r.right - old.right, w->extent.bottom + r.bottom - old.bottom};
        if (Window *parent = FromHandle(w->parent); parent && parent->cls->dialog)
            LayOutDrawnExtents(parent->handle);
        if (shown)
            PaintWhenShown(*w);
    }
    // Only HWND_TOP (a null handle) is used to reorder here.
    if (!(uFlags & SWP_NOZORDER) && !hWndInsertAfter && w->IsTopLevel())
        BringToTop(hWnd);
    if (uFlags & SWP_SHOWWINDOW)
        ShowWindowInternal(hWnd, true);
    if (uFlags & SWP_HIDEWINDOW)
        ShowWindowInternal(hWnd, false);
    if (w->IsTopLevel())
        UpdateActivation();
    if (moved)
        SendMessageW(hWnd, WM_MOVE, 0, MAKELPARAM(r.left, r.top));
    if (sized) {
        RECT client;
        GetClientRect(hWnd, &client);
        SendMessageW(hWnd, WM_SIZE, 0, MAKELPARAM(client.right, client.bottom));
    }
    return TRUE;
}

HWND WINAPI GetDesktopWindow(void) {
    return System().desktop;
}

LONG_PTR WINAPI GetWindowLongPtrW(HWND hWnd, int nIndex) {
    Window *w = FromHandle(hWnd);
    if (!w)
        return 0;
    switch (nIndex) {
    case GWL_STYLE:
        return LONG_PTR(w->style);
    case GWL_EXSTYLE:
        return LONG_PTR(w->exStyle);
    case GWL_ID:
        return w->id;
    case GWLP_USERDATA:
        return w->userData;
    case GWLP_WNDPROC:
        return reinterpret_cast<LONG_PTR>(w->proc);
    default:
        if (const LONG_PTR *slot = DialogSlot(*w, nIndex))
            return *slot;
        return 0;
    }
}

LONG WINAPI GetWindowLongW(HWND hWnd, int nIndex) {
    return LONG(GetWindowLongPtrW(hWnd, nIndex));
}

LONG_PTR WINAPI SetWindowLongPtrW(HWND hWnd, int nIndex, LONG_PTR dwNewLong) {
    Window *w = FromHandle(hWnd);
    if (!w)
        return 0;
    LONG_PTR old = GetWindowLongPtrW(hWnd, nIndex);
    switch (nIndex) {
    case GWL_STYLE:
        w->style = DWORD(dwNewLong);
        RestartPaintSearch();
        break;
    case GWL_EXSTYLE:
        w->exStyle = DWORD(dwNewLong);
        break;
    case GWL_ID:
        w->id = int(dwNewLong);
        break;
    case GWLP_USERDATA:
        w->userData = dwNewLong;
        break;
    case GWLP_WNDPROC:
        w->proc = reinterpret_cast<WNDPROC>(dwNewLong);
        break;
    default:
        if (LONG_PTR *slot = DialogSlot(*w, nIndex))
            *slot = dwNewLong;
        else
            return 0;
    }
    // A new style may change how the window looks.
    if (nIndex == GWL_STYLE || nIndex == GWL_EXSTYLE)
        InvalidateRect(hWnd, nullptr, TRUE);
    return old;
}

int WINAPI GetSystemMetrics(int nIndex) {
    switch (nIndex) {
    case SM_CXSCREEN:
        return CurrentOutput().Cols();
    case SM_CYSCREEN:
        return CurrentOutput().Rows();
    default:
        return 0;
    }
}

} // extern "C"
