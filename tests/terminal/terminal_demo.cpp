// A small program on the terminal window system, for the terminal tests and
// for measuring: the form's layout shown with DialogBoxIndirectParamW, ended
// with Escape, Enter or the caption buttons. WinMain returns the dialog's
// result.
//
// Test hook, this program only: with TERMINAL_DEMO_ABORT set, a click on any
// push button calls abort(), so that a fatal error inside the modal loop can
// be tested.
#include "form_template.h"

#include <windows.h>

#include <cstdlib>

namespace {

bool abortOnClick = false;

INT_PTR CALLBACK DemoDialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM) {
    switch (message) {
    case WM_INITDIALOG:
        return TRUE;
    case WM_COMMAND:
        if (LOWORD(wParam) == IDOK || LOWORD(wParam) == IDCANCEL) {
            EndDialog(dialog, LOWORD(wParam));
            return TRUE;
        }
        if (HIWORD(wParam) == BN_CLICKED && abortOnClick)
            std::abort();
        return TRUE;
    default:
        return FALSE;
    }
}

} // namespace

int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPWSTR, int) {
    abortOnClick = std::getenv("TERMINAL_DEMO_ABORT") != nullptr;
    std::vector<WORD> form = demo::BuildFormTemplate(u"Terminal demo");
    return int(DialogBoxIndirectParamW(instance, reinterpret_cast<LPCDLGTEMPLATEW>(form.data()),
                                       nullptr, DemoDialogProc, 0));
}
