// The scripted input on real Win32. A thread timer drives the script: a
// timer's message is made only when the queue holds nothing else, so each
// step runs once everything the one before caused has been handled, in
// whichever message loop (DialogBox's, MessageBox's, the application's) is
// waiting.
#include "win32_host.h"

#include <deque>
#include <vector>

namespace host {

namespace {

std::deque<std::function<void()>> script;
bool exhausted = false;
UINT_PTR timer = 0;

void CALLBACK RunNextStep(HWND, UINT, UINT_PTR, DWORD) {
    if (script.empty()) {
        ::KillTimer(NULL, timer);
        timer = 0;
        exhausted = true;
        ::PostQuitMessage(0);
        return;
    }
    std::function<void()> step = std::move(script.front());
    script.pop_front();
    step();
}

void Queue(std::function<void()> step) {
    script.push_back(std::move(step));
    if (timer == 0)
        timer = ::SetTimer(NULL, 0, USER_TIMER_MINIMUM, RunNextStep);
}

INPUT KeyInput(WORD vk, WORD scan, DWORD flags) {
    INPUT input = {};
    input.type = INPUT_KEYBOARD;
    input.ki.wVk = vk;
    input.ki.wScan = scan;
    input.ki.dwFlags = flags;
    return input;
}

void SendKeys(std::vector<INPUT> inputs) {
    ::SendInput(UINT(inputs.size()), inputs.data(), sizeof(INPUT));
}

// The modifiers go down before the key, Ctrl, Shift, then Alt, as the
// headless screen presses them, and up after it in reverse order.
void PressKey(UINT vk, unsigned modifiers) {
    const struct {
        unsigned modifier;
        WORD vk;
    } held[] = {{kCtrl, VK_CONTROL}, {kShift, VK_SHIFT}, {kAlt, VK_MENU}};
    std::vector<INPUT> inputs;
    for (const auto &h : held)
        if (modifiers & h.modifier)
            inputs.push_back(KeyInput(h.vk, 0, 0));
    inputs.push_back(KeyInput(WORD(vk), 0, 0));
    inputs.push_back(KeyInput(WORD(vk), 0, KEYEVENTF_KEYUP));
    for (int i = 2; i >= 0; --i)
        if (modifiers & held[i].modifier)
            inputs.push_back(KeyInput(held[i].vk, 0, KEYEVENTF_KEYUP));
    SendKeys(std::move(inputs));
}

} // namespace

void UseHeadlessScreen(int, int) {
    script.clear();
    exhausted = false;
    if (timer != 0)
        ::KillTimer(NULL, timer);
    timer = 0;
    MSG msg;
    while (::PeekMessageW(&msg, NULL, 0, 0, PM_REMOVE)) {
    }
}

void QueueKey(UINT vk, bool shift) {
    Queue([=] { PressKey(vk, shift ? unsigned(kShift) : 0u); });
}

void QueueModifiedKey(UINT vk, unsigned modifiers) {
    Queue([=] { PressKey(vk, modifiers); });
}

void QueueText(std::u16string_view text) {
    for (char16_t ch : text)
        Queue([=] {
            if (ch >= u'a' && ch <= u'z')
                PressKey(ch - u'a' + 'A', 0);
            else if (ch >= u'A' && ch <= u'Z')
                PressKey(ch, kShift);
            else if (ch >= u'0' && ch <= u'9')
                PressKey(ch, 0);
            else if (ch == u' ')
                PressKey(VK_SPACE, 0);
            else
                SendKeys({KeyInput(0, WORD(ch), KEYEVENTF_UNICODE),
                          KeyInput(0, WORD(ch), KEYEVENTF_UNICODE | KEYEVENTF_KEYUP)});
        });
}

void QueueAltCharacter(char16_t ch) {
    const UINT vk = ch >= u'a' && ch <= u'z' ? UINT(ch - u'a' + 'A') : UINT(ch);
    Queue([=] { PressKey(vk, kAlt | (ch >= u'A' && ch <= u'Z' ? unsigned(kShift) : 0u)); });
}

namespace {

// A static control without SS_NOTIFY answers WM_NCHITTEST with
// HTTRANSPARENT, so the system passes a click on it to the window beneath
// (a message box's empty icon overlaps its OK button).
bool TransparentToClicks(HWND hWnd) {
    wchar_t name[8];
    return ::GetClassNameW(hWnd, name, 8) > 0 && ::lstrcmpiW(name, L"Static") == 0 &&
           !(::GetWindowLongW(hWnd, GWL_STYLE) & SS_NOTIFY);
}

// The topmost visible child under a screen point that takes clicks; null
// when there is none.
HWND ChildAt(HWND parent, POINT point) {
    for (HWND child = ::GetWindow(parent, GW_CHILD); child != NULL;
         child = ::GetWindow(child, GW_HWNDNEXT)) {
        RECT rect;
        if (::IsWindowVisible(child) && ::GetWindowRect(child, &rect) && ::PtInRect(&rect, point) &&
            !TransparentToClicks(child))
            return child;
    }
    return NULL;
}

// The deepest visible window of this thread under a screen point, found by
// geometry alone: WindowFromPoint would send WM_NCHITTEST, which is no part
// of the click itself.
HWND WindowAt(POINT point) {
    HWND hWnd = NULL;
    for (HWND top = ::GetTopWindow(NULL); top != NULL && hWnd == NULL;
         top = ::GetWindow(top, GW_HWNDNEXT)) {
        RECT rect;
        if (::IsWindowVisible(top) &&
            ::GetWindowThreadProcessId(top, NULL) == ::GetCurrentThreadId() &&
            ::GetWindowRect(top, &rect) && ::PtInRect(&rect, point))
            hWnd = top;
    }
    for (HWND child = hWnd; child != NULL; child = ChildAt(hWnd, point))
        hWnd = child;
    return hWnd;
}

} // namespace

// Posted to the window under the point, as the system posts a click: a
// pointer moved with SendInput lands late on an X server under Wine.
void QueueClick(int x, int y) {
    Queue([=] {
        POINT point = {x, y};
        HWND hWnd = WindowAt(point);
        if (hWnd == NULL)
            return;
        ::ScreenToClient(hWnd, &point);
        const LPARAM at = MAKELPARAM(point.x, point.y);
        ::PostMessageW(hWnd, WM_LBUTTONDOWN, MK_LBUTTON, at);
        ::PostMessageW(hWnd, WM_LBUTTONUP, 0, at);
    });
}

void QueueCall(std::function<void()> step) {
    Queue(std::move(step));
}

bool ScriptExhausted() {
    return exhausted;
}

CellRect WindowCells(HWND hwnd) {
    RECT rect = {};
    ::GetWindowRect(hwnd, &rect);
    return {rect.left, rect.top, rect.right - rect.left, rect.bottom - rect.top};
}

} // namespace host
