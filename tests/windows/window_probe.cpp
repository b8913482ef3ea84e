// window_probe: answers one question about the running Trelvik.exe's windows
// and exits, so that a script can drive the program with real X input and
// read back what Win32 says it shows. Waits end as soon as what they wait
// for is there; they fail after kTimeoutMs.
//
//   window_probe dialog            the dialog's and the desktop's rectangles
//                                  and the focused control, once the dialog
//                                  is in front: "dialog L T R B",
//                                  "desktop L T R B", "focus ID"
//   window_probe centre ID         the middle of a control: "X Y"
//   window_probe foreground        the rectangle of the window in front:
//                                  "L T R B"
//   window_probe wait-text ID TEXT until the control shows TEXT
//   window_probe wait-focus ID     until the control (or the edit part of
//                                  the combo box ID) has the focus
//   window_probe wait-box TEXT     until a message box captioned "Trelvik"
//                                  shows TEXT and has an OK button in focus
//   window_probe wait-no-box       until no message box is up and the dialog
//                                  is in front again
//
// Exit status 0 when the answer is there, 1 when it never came.
#include <windows.h>

#include <cstdio>
#include <cwchar>
#include <string>
#include <vector>

namespace {

constexpr DWORD kTimeoutMs = 10000;

std::wstring ClassName(HWND hWnd) {
    WCHAR name[64] = {0};
    ::GetClassNameW(hWnd, name, 64);
    return name;
}

// WM_GETTEXT, because GetWindowText does not ask a window of another
// process for its text.
std::wstring Text(HWND hWnd) {
    WCHAR text[256] = {0};
    ::SendMessageTimeoutW(hWnd, WM_GETTEXT, 256, reinterpret_cast<LPARAM>(text), SMTO_BLOCK,
                          kTimeoutMs, NULL);
    return text;
}

// The visible top-level dialogs captioned "Trelvik": the main dialog first
// (it has the slot field), then any message box.
std::vector<HWND> TrelvikWindows() {
    std::vector<HWND> found;
    ::EnumWindows(
        [](HWND hWnd, LPARAM lParam) -> BOOL {
            WCHAR caption[64] = {0};
            ::GetWindowTextW(hWnd, caption, 64);
            if (::IsWindowVisible(hWnd) && ClassName(hWnd) == L"#32770" &&
                std::wstring(caption) == L"Trelvik")
                reinterpret_cast<std::vector<HWND> *>(lParam)->push_back(hWnd);
            return TRUE;
        },
        reinterpret_cast<LPARAM>(&found));
    for (size_t i = 0; i < found.size(); ++i)
        if (::GetDlgItem(found[i], 1000) != NULL)
            std::swap(found[0], found[i]);
    return found;
}

HWND Dialog() {
    std::vector<HWND> windows = TrelvikWindows();
    return windows.empty() || ::GetDlgItem(windows[0], 1000) == NULL ? NULL : windows[0];
}

// The keyboard focus in the dialog's thread.
HWND Focus(HWND hDlg) {
    GUITHREADINFO info = {};
    info.cbSize = sizeof info;
    ::GetGUIThreadInfo(::GetWindowThreadProcessId(hDlg, NULL), &info);
    return info.hwndFocus;
}

// The control of the dialog that holds the focus: a combo box for its edit
// part.
int FocusedControl(HWND hDlg) {
    HWND hFocus = Focus(hDlg);
    while (hFocus != NULL && ::GetParent(hFocus) != hDlg)
        hFocus = ::GetParent(hFocus);
    return hFocus != NULL ? ::GetDlgCtrlID(hFocus) : 0;
}

template <typename Condition> bool WaitFor(Condition condition) {
    for (ULONGLONG start = ::GetTickCount64(); ::GetTickCount64() - start < kTimeoutMs;) {
        if (condition())
            return true;
        ::Sleep(20);
    }
    return condition();
}

void PrintRect(const char *name, const RECT &rect) {
    std::printf("%s %ld %ld %ld %ld\n", name, rect.left, rect.top, rect.right, rect.bottom);
}

bool Box(const std::wstring &text) {
    for (HWND hWnd : TrelvikWindows()) {
        if (::GetDlgItem(hWnd, 1000) != NULL)
            continue;
        for (HWND child = ::GetWindow(hWnd, GW_CHILD); child != NULL;
             child = ::GetWindow(child, GW_HWNDNEXT)) {
            if (ClassName(child) == L"Static" && Text(child) == text)
                return ::GetForegroundWindow() == hWnd && Focus(hWnd) == ::GetDlgItem(hWnd, IDOK);
        }
    }
    return false;
}

int Fail(const char *what) {
    std::fprintf(stderr, "window_probe: %s\n", what);
    return 1;
}

} // namespace

int wmain(int argc, wchar_t **argv) {
    if (argc < 2)
        return Fail("no question");
    const std::wstring question = argv[1];
    if (!WaitFor([] { return Dialog() != NULL; }))
        return Fail("there is no dialog");
    HWND hDlg = Dialog();
    const int nID = argc > 2 ? std::wcstol(argv[2], NULL, 10) : 0;

    if (question == L"dialog") {
        if (!WaitFor([&] { return ::GetForegroundWindow() == hDlg; }))
            return Fail("the dialog is not in front");
        RECT dialog, desktop;
        ::GetWindowRect(hDlg, &dialog);
        ::GetWindowRect(::GetDesktopWindow(), &desktop);
        PrintRect("dialog", dialog);
        PrintRect("desktop", desktop);
        std::printf("focus %d\n", FocusedControl(hDlg));
        return 0;
    }
    if (question == L"centre") {
        RECT rect;
        if (!::GetWindowRect(::GetDlgItem(hDlg, nID), &rect))
            return Fail("no such control");
        std::printf("%ld %ld\n", (rect.left + rect.right) / 2, (rect.top + rect.bottom) / 2);
        return 0;
    }
    if (question == L"foreground") {
        RECT rect;
        if (!::GetWindowRect(::GetForegroundWindow(), &rect))
            return Fail("no window in front");
        std::printf("%ld %ld %ld %ld\n", rect.left, rect.top, rect.right, rect.bottom);
        return 0;
    }
    if (question == L"wait-text" && argc > 3) {
        const std::wstring text = argv[3];
        if (WaitFor([&] { return Text(::GetDlgItem(hDlg, nID)) == text; }))
            return 0;
        std::fprintf(stderr, "window_probe: control %d shows \"%ls\"\n", nID,
                     Text(::GetDlgItem(hDlg, nID)).c_str());
        return 1;
    }
    if (question == L"wait-focus")
        return WaitFor([&] { return FocusedControl(hDlg) == nID; }) ? 0 : Fail("no focus there");
    if (question == L"wait-box" && argc > 2) {
        const std::wstring text = argv[2];
        return WaitFor([&] { return Box(text); }) ? 0 : Fail("no such message box in front");
    }
    if (question == L"wait-no-box")
        return WaitFor([&] {
            return TrelvikWindows().size() == 1 && ::GetForegroundWindow() == Dialog();
        })
                   ? 0
                   : Fail("a message box is still up");
    return Fail("unknown question");
}
