// Messages: sending, posting, the message loop's retrieval and translation,
// and the default window procedure. Input from the display becomes the
// messages Win32 delivers for the same keys and clicks.
#include "window/window_internal.h"

#include <algorithm>

namespace win32 {

namespace {

// lParam of a key message: repeat count 1; a key-up also has the previous
// state (bit 30) and the transition state (bit 31) set; while Alt is held,
// the context code (bit 29) is set too.
constexpr LPARAM kKeyDownBits = 0x00000001;
constexpr LPARAM kKeyUpBits = LPARAM(0xC0000001u);
constexpr LPARAM kAltHeldBit = LPARAM(0x20000000);

// A key with its modifiers, as Win32 delivers it: each modifier's key-down
// (Ctrl, Shift, then Alt), the key's down and up, and the modifiers' ups in
// reverse. With Alt held and not Ctrl (Ctrl+Alt types characters, as AltGr
// does) the key is a system key: WM_SYSKEYDOWN, WM_SYSKEYUP, and
// TranslateMessage makes WM_SYSCHAR of it. Alt released after another key
// comes as a plain WM_KEYUP. `packet` is the character a VK_PACKET key types.
void QueueKeyMessages(UINT vk, uint8_t modifiers, char16_t packet = 0) {
    WindowSystem &s = System();
    auto key = [&](UINT message, UINT code, LPARAM bits, char16_t ch) {
        InputMessage in;
        in.msg.message = message;
        in.msg.wParam = code;
        in.msg.lParam = bits;
        in.toFocus = true;
        in.character = ch;
        s.input.push_back(in);
    };
    const bool shift = modifiers & kModShift, ctrl = modifiers & kModCtrl;
    const bool alt = modifiers & kModAlt;
    const bool system = alt && !ctrl;
    const LPARAM context = alt ? kAltHeldBit : 0;
    if (ctrl)
        key(WM_KEYDOWN, VK_CONTROL, kKeyDownBits, 0);
    if (shift)
        key(WM_KEYDOWN, VK_SHIFT, kKeyDownBits, 0);
    if (alt)
        key(system ? WM_SYSKEYDOWN : WM_KEYDOWN, VK_MENU, kKeyDownBits | kAltHeldBit, 0);
    key(system ? WM_SYSKEYDOWN : WM_KEYDOWN, vk, kKeyDownBits | context, packet);
    key(system ? WM_SYSKEYUP : WM_KEYUP, vk, kKeyUpBits | context, 0);
    if (alt)
        key(WM_KEYUP, VK_MENU, kKeyUpBits, 0);
    if (shift)
        key(WM_KEYUP, VK_SHIFT, kKeyUpBits, 0);
    if (ctrl)
        key(WM_KEYUP, VK_CONTROL, kKeyUpBits, 0);
}

// GetKeyState's record: a key is down from its down message's retrieval to
// its up message's, and its toggle bit flips at each press.
void NoteKeyState(const MSG &msg) {
    uint8_t *state = System().keyState;
    auto press = [state](WPARAM vk, bool down) {
        uint8_t &k = state[vk & 0xFF];
        if (down && !(k & 0x80))
            k ^= 0x01;
        k = uint8_t(down ? k | 0x80 : k & ~0x80);
    };
    switch (msg.message) {
    case WM_KEYDOWN:
    case WM_SYSKEYDOWN:
        press(msg.wParam, true);
        break;
    case WM_KEYUP:
    case WM_SYSKEYUP:
        press(msg.wParam, false);
        break;
    case WM_LBUTTONDOWN:
        press(VK_LBUTTON, true);
        break;
    case WM_LBUTTONUP:
        press(VK_LBUTTON, false);
        break;
    default:
        break;
    }
}

// The character TranslateMessage makes of a key, from the keyboard state
// as GetKeyState tells it: a letter is a capital with Shift down, and with
// Ctrl down no key types a character a dialog uses. A VK_PACKET
// key's character is not in its message: Win32 keeps it for the thread that
// retrieved the key.
char16_t KeyMessageCharacter(UINT vk) {
    if (vk == VK_PACKET)
        return System().packetCharacter;
    if (GetKeyState(VK_CONTROL) < 0)
        return 0;
    if (vk >= 'A' && vk <= 'Z')
        return GetKeyState(VK_SHIFT) < 0 ? char16_t(vk) : char16_t(vk - 'A' + u'a');
    if (vk >= '0' && vk <= '9')
        return char16_t(vk);
    switch (vk) {
    case VK_RETURN:
        return u'\r';
    case VK_TAB:
        return u'\t';
    case VK_ESCAPE:
        return 0x1B;
    case VK_BACK:
        return 0x08;
    case VK_SPACE:
        return u' ';
    default:
        return 0;
    }
}

// A typed character as a key: letters, digits and the space bar have keys of
// their own (an upper-case letter with Shift held); any other character comes
// as VK_PACKET, as Win32 delivers characters injected without a key.
void QueueTypedCharacter(char16_t ch, uint8_t modifiers) {
    if (ch >= u'a' && ch <= u'z')
        QueueKeyMessages(UINT(ch - u'a' + 'A'), modifiers);
    else if (ch >= u'A' && ch <= u'Z')
        QueueKeyMessages(UINT(ch), modifiers | kModShift);
    else if (ch >= u'0' && ch <= u'9')
        QueueKeyMessages(UINT(ch), modifiers);
    else if (ch == u' ')
        QueueKeyMessages(VK_SPACE, modifiers);
    else
        QueueKeyMessages(VK_PACKET, modifiers, ch);
}

void QueueClick(int col, int row) {
    WindowSystem &s = System();
    InputMessage in;
    // The window that has captured the mouse takes every click, wherever it
    // is (an open drop-down list closes on it).
    if (Window *capture = FromHandle(s.capture)) {
        POINT o = ClientOrigin(*capture);
        LPARAM where = MAKELPARAM(col - o.x, row - o.y);
        in.msg = MSG{capture->handle, WM_LBUTTONDOWN, MK_LBUTTON, where, 0, {col, row}};
        s.input.push_back(in);
        in.msg = MSG{capture->handle, WM_LBUTTONUP, 0, where, 0, {col, row}};
        s.input.push_back(in);
        return;
    }
    HWND top = TopLevelAtCell(col, row);
    Window *topWindow = FromHandle(top);
    if (!topWindow || !topWindow->Enabled())
        return;
    switch (HitCaption(*topWindow, col, row)) {
    case CaptionHit::kOkButton:
        // Windows CE: the caption's OK button sends IDOK to the window.
        in.msg = MSG{top, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), 0, 0, {col, row}};
        s.input.push_back(in);
        return;
    case CaptionHit::kCloseBox:
        in.msg = MSG{top, WM_SYSCOMMAND, SC_CLOSE, MAKELPARAM(col, row), 0, {col, row}};
        s.input.push_back(in);
        return;
    case CaptionHit::kBorder:
        return;
    case CaptionHit::kNone:
        break;
    }
    HWND target = ControlAtCell(*topWindow, col, row);
    Window *w = FromHandle(target);
    POINT o = ClientOrigin(*w);
    LPARAM where = MAKELPARAM(col - o.x, row - o.y);
    in.msg = MSG{target, WM_LBUTTONDOWN, MK_LBUTTON, where, 0, {col, row}};
    s.input.push_back(in);
    in.msg = MSG{target, WM_LBUTTONUP, 0, where, 0, {col, row}};
    s.input.push_back(in);
}

// A resized screen keeps every window where it was, moved back onto the
// screen where it would now stick out; a window that was centred, and not
// moved since, is centred again. Then each top-level window is told of the
// new size, as Win32 tells them of a new display resolution.
void KeepWindowsOnScreen(int cols, int rows) {
    std::vector<HWND> topLevel = System().zOrder;
    for (HWND h : topLevel) {
        Window *w = FromHandle(h);
        if (!w)
            continue;
        int width = w->Width(), height = w->Height();
        int left = w->centred ? (cols - width) / 2 : std::min<int>(w->rect.left, cols - width);
        int top = w->centred ? (rows - height) / 2 : std::min<int>(w->rect.top, rows - height);
        left = std::max(0, left);
        top = std::max(0, top);
        w->rect = w->extent = RECT{left, top, left + width, top + height};
    }
    // The screen's new size has every window painted again.
    for (HWND h : topLevel)
        if (IsWindow(h))
            SendMessageW(h, WM_DISPLAYCHANGE, 32, MAKELPARAM(cols, rows));
}

void TakeEvent(const InputEvent &e) {
    WindowSystem &s = System();
    bool input =
        e.kind == InputEvent::kKey || e.kind == InputEvent::kChar || e.kind == InputEvent::kClick;
    if (input && ScreenTooSmall())
        return;
    switch (e.kind) {
    case InputEvent::kKey:
        QueueKeyMessages(e.vk, e.modifiers);
        break;
    case InputEvent::kChar:
        QueueTypedCharacter(e.ch, e.modifiers & kModAlt);
        break;
    case InputEvent::kClick:
        QueueClick(e.col, e.row);
        break;
    case InputEvent::kResize:
        KeepWindowsOnScreen(e.cols, e.rows);
        break;
    case InputEvent::kWake:
        break;
    case InputEvent::kQuit:
        s.quitPosted = true;
        s.quitCode = 0;
        break;
    }
}

HWND KeyTarget() {
    if (HWND focus = GetFocus())
        return focus;
    return System().active;
}

// WM_GETTEXT as Win32 answers it: at most wParam - 1 units and a terminator;
// the result is the count copied.
LRESULT CopyText(const std::u16string &text, WPARAM max, LPARAM buffer) {
    auto *out = reinterpret_cast<WCHAR *>(buffer);
    if (!out || max == 0)
        return 0;
    size_t n = std::min<size_t>(text.size(), size_t(max) - 1);
    std::copy_n(text.data(), n, out);
    out[n] = 0;
    return LRESULT(n);
}

} // namespace

} // namespace win32

using namespace win32;

extern "C" {

LRESULT WINAPI SendMessageW(HWND hWnd, UINT Msg, WPARAM wParam, LPARAM lParam) {
    Window *w = FromHandle(hWnd);
    if (!w || !w->proc)
        return 0;
    return w->proc(hWnd, Msg, wParam, lParam);
}

LRESULT WINAPI CallWindowProcW(WNDPROC lpPrevWndFunc, HWND hWnd, UINT Msg, WPARAM wParam,
                               LPARAM lParam) {
    return lpPrevWndFunc ? lpPrevWndFunc(hWnd, Msg, wParam, lParam) : 0;
}

BOOL WINAPI PostMessageW(HWND hWnd, UINT Msg, WPARAM wParam, LPARAM lParam) {
    if (hWnd && !FromHandle(hWnd))
        return FALSE;
    System().posted.push_back(MSG{hWnd, Msg, wParam, lParam, 0, {0, 0}});
    return TRUE;
}

void WINAPI PostQuitMessage(int nExitCode) {
    WindowSystem &s = System();
    s.quitPosted = true;
    s.quitCode = nExitCode;
}

// Retrieval order as on Win32: posted messages, then WM_QUIT once the posted
// queue is empty, then input. The filters are not used by this system's
// callers and are ignored.
BOOL WINAPI GetMessageW(LPMSG lpMsg, HWND, UINT, UINT) {
    if (!lpMsg)
        return -1;
    WindowSystem &s = System();
    for (;;) {
        if (!s.posted.empty()) {
            *lpMsg = s.posted.front();
            s.posted.pop_front();
            return lpMsg->message != WM_QUIT;
        }
        if (s.quitPosted) {
            s.quitPosted = false;
            *lpMsg = MSG{nullptr, WM_QUIT, WPARAM(s.quitCode), 0, 0, {0, 0}};
            return FALSE;
        }
        if (!s.input.empty()) {
            InputMessage in = s.input.front();
            s.input.pop_front();
            if (in.toFocus)
                in.msg.hwnd = KeyTarget();
            if (!in.msg.hwnd || !FromHandle(in.msg.hwnd))
                continue;
            NoteKeyState(in.msg);
            if (in.msg.wParam == VK_PACKET &&
                (in.msg.message == WM_KEYDOWN || in.msg.message == WM_SYSKEYDOWN))
                s.packetCharacter = in.character;
            *lpMsg = in.msg;
            return TRUE;
        }
        InputSource &source = CurrentInput();
        // Windows are painted only when no input is waiting, so that a burst
        // of input (a paste) is taken whole and drawn once.
        if (!source.InputPending()) {
            if (HWND h = WindowToPaint()) {
                if (DrawBorderOnly(h))
                    continue;
                *lpMsg = MSG{h, WM_PAINT, 0, 0, 0, {0, 0}};
                return TRUE;
            }
            PresentIfPainted();
        }
        InputEvent e = source.WaitEvent();
        TakeEvent(e);
    }
}

BOOL WINAPI TranslateMessage(const MSG *lpMsg) {
    if (!lpMsg)
        return FALSE;
    switch (lpMsg->message) {
    case WM_KEYDOWN:
    case WM_SYSKEYDOWN: {
        char16_t ch = KeyMessageCharacter(UINT(lpMsg->wParam));
        if (ch)
            PostMessageW(lpMsg->hwnd, lpMsg->message == WM_KEYDOWN ? WM_CHAR : WM_SYSCHAR, ch,
                         lpMsg->lParam);
        return TRUE;
    }
    case WM_KEYUP:
    case WM_SYSKEYUP:
        return TRUE;
    default:
        return FALSE;
    }
}

SHORT WINAPI GetKeyState(int nVirtKey) {
    if (nVirtKey < 0 || nVirtKey > 0xFF)
        return 0;
    uint8_t state = System().keyState[nVirtKey];
    // Down: the high bit, which makes the result negative; toggled: the low bit.
    return SHORT(((state & 0x80) ? 0x8000 : 0) | (state & 0x01));
}

LRESULT WINAPI DispatchMessageW(const MSG *lpMsg) {
    if (!lpMsg || !lpMsg->hwnd)
        return 0;
    LRESULT result = SendMessageW(lpMsg->hwnd, lpMsg->message, lpMsg->wParam, lpMsg->lParam);
    // A window procedure that answers WM_PAINT without BeginPaint would be
    // sent it for ever; Win32 validates its update region for it.
    if (lpMsg->message == WM_PAINT && IsWindow(lpMsg->hwnd))
        ValidateRect(lpMsg->hwnd, nullptr);
    return result;
}

LRESULT WINAPI DefWindowProcW(HWND hWnd, UINT Msg, WPARAM wParam, LPARAM lParam) {
    Window *w = FromHandle(hWnd);
    if (!w)
        return 0;
    switch (Msg) {
    case WM_NCCREATE:
        return TRUE;
    case WM_SETTEXT: {
        auto *text = reinterpret_cast<LPCWSTR>(lParam);
        w->text = text ? std::u16string(text) : std::u16string();
        // A top-level window shows its text in the caption.
        InvalidateBorder(*w);
        return TRUE;
    }
    case WM_GETTEXT:
        return CopyText(w->text, wParam, lParam);
    case WM_GETTEXTLENGTH:
        return LRESULT(w->text.size());
    case WM_SETICON: {
        // Each window keeps a big and a small icon; the result is the old one.
        HICON icon = reinterpret_cast<HICON>(lParam);
        HICON &slot = wParam == ICON_BIG ? w->bigIcon : w->smallIcon;
        HICON old = slot;
        slot = icon;
        return reinterpret_cast<LRESULT>(old);
    }
    case WM_GETICON:
        return reinterpret_cast<LRESULT>(wParam == ICON_BIG ? w->bigIcon : w->smallIcon);
    case WM_SYSCHAR:
        // Alt and a character asks for the system menu (SC_KEYMENU, the
        // character in lParam), as WM_SYSCOMMAND's documentation describes.
        if (lParam & kAltHeldBit)
            SendMessageW(hWnd, WM_SYSCOMMAND, SC_KEYMENU, LPARAM(wParam));
        return 0;
    case WM_SYSCOMMAND:
        // There is no system menu: SC_KEYMENU opens nothing.
        if ((wParam & 0xFFF0) == SC_CLOSE)
            SendMessageW(hWnd, WM_CLOSE, 0, 0);
        return 0;
    case WM_CLOSE:
        DestroyWindowInternal(hWnd);
        return 0;
    case WM_PAINT: {
        PAINTSTRUCT ps;
        BeginPaint(hWnd, &ps);
        EndPaint(hWnd, &ps);
        return 0;
    }
    case WM_NCPAINT:
        PaintBorder(*w);
        return 0;
    case WM_ERASEBKGND: {
        if (!w->cls->backgroundBrush)
            return 0;
        RECT client;
        GetClientRect(hWnd, &client);
        FillRect(reinterpret_cast<HDC>(wParam), &client, GetSysColorBrush(COLOR_WINDOW));
        return 1;
    }
    default:
        // Edits and lists are drawn on the window colour, the rest on the
        // face colour.
        if (IsCtlColorMessage(Msg))
            return reinterpret_cast<LRESULT>(GetSysColorBrush(
                Msg == WM_CTLCOLOREDIT || Msg == WM_CTLCOLORLISTBOX ? COLOR_WINDOW
                                                                    : COLOR_BTNFACE));
        return 0;
    }
}

} // extern "C"
