// A small program on the terminal window system, for measuring beside its
// peer: the program's own form (IDD_MAIN from its compiled resources) with
// no module library behind it, ended with Escape, Enter or the caption
// buttons. WinMain returns the dialog's result.
#include <windows.h>

#include "resource.h"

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

// The template found and loaded as the framework's CDialog::DoModal does.
int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPWSTR, int) {
    HRSRC found = FindResourceW(instance, MAKEINTRESOURCEW(IDD_MAIN), RT_DIALOG);
    HGLOBAL loaded = found ? LoadResource(instance, found) : nullptr;
    if (loaded == nullptr)
        return -1;
    auto form = static_cast<LPCDLGTEMPLATEW>(LockResource(loaded));
    return int(DialogBoxIndirectParamW(instance, form, nullptr, DemoDialogProc, 0));
}
