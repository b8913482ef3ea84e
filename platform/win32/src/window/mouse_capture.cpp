// The mouse capture: the window that takes every click (SetCapture), as an
// open drop-down list does.
#include "window/window_internal.h"

using namespace win32;

extern "C" {

HWND WINAPI SetCapture(HWND hWnd) {
    WindowSystem &s = System();
    HWND previous = s.capture;
    if (!FromHandle(hWnd) || previous == hWnd)
        return previous;
    s.capture = hWnd;
    if (FromHandle(previous))
        SendMessageW(previous, WM_CAPTURECHANGED, 0, reinterpret_cast<LPARAM>(hWnd));
    return previous;
}

BOOL WINAPI ReleaseCapture(void) {
    WindowSystem &s = System();
    HWND previous = s.capture;
    s.capture = nullptr;
    if (FromHandle(previous))
        SendMessageW(previous, WM_CAPTURECHANGED, 0, 0);
    return TRUE;
}

HWND WINAPI GetCapture(void) {
    return System().capture;
}

} // extern "C"
