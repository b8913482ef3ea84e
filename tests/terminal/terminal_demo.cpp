// A small program on the terminal window system, for measuring and for the
// test of a program without a version resource: the form's layout shown with
// DialogBoxIndirectParamW, ended with Escape, Enter or the caption buttons.
// WinMain returns the dialog's result.
#include "form_template.h"

#include <windows.h>

namespace {

INT_PTR CALLBACK DemoDialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM) {
    switch (message) {
    case WM_INITDIALOG:
        return TRUE;
    case WM_COMMAND:
        if (LOWORD(wParam) == IDOK || LOWORD(wParam) == IDCANCEL)
            EndDialog(dialog, LOWORD(wParam));
        return TRUE;
    default:
        return FALSE;
    }
}

} // namespace

int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPWSTR, int) {
    std::vector<WORD> form = demo::BuildFormTemplate(u"Terminal demo");
    return int(DialogBoxIndirectParamW(instance, reinterpret_cast<LPCDLGTEMPLATEW>(form.data()),
                                       nullptr, DemoDialogProc, 0));
}
