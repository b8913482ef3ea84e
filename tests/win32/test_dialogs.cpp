#include "test_dialogs.h"

#include <string>

namespace test {

namespace {
constexpr DWORD kDialogStyle =
    WS_POPUP | WS_VISIBLE | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME | DS_SETFONT;
constexpr DWORD kLabel = WS_CHILD | WS_VISIBLE | WS_GROUP | SS_LEFT;
constexpr DWORD kField = WS_CHILD | WS_VISIBLE | WS_BORDER | WS_TABSTOP | ES_AUTOHSCROLL;
constexpr DWORD kDropDown =
    WS_CHILD | WS_VISIBLE | WS_VSCROLL | WS_TABSTOP | CBS_DROPDOWN | CBS_SORT;
constexpr DWORD kPush = WS_CHILD | WS_VISIBLE | WS_TABSTOP | BS_PUSHBUTTON;

} // namespace

TemplateBuilder SmallForm() {
    TemplateBuilder t(kDialogStyle, WS_EX_CAPTIONOKBTN, 0, 0, 160, 80, u"Form");
    t.Item(kStatic, kNoId, u"Name", kLabel, 7, 9, 40, 8)
        .Item(kEdit, kFirstEdit, u"", kField, 50, 6, 60, 14)
        .Item(kEdit, kSecondEdit, u"", kField, 50, 24, 60, 14)
        .Item(kComboBox, kCombo, u"", kDropDown, 115, 6, 40, 30)
        .Item(kStatic, kNoId, u"Side", kLabel, 7, 45, 40, 8)
        .Item(kButton, kApply, u"Apply", kPush, 7, 58, 50, 14)
        .Item(kButton, kReset, u"Reset", kPush, 60, 58, 50, 14);
    return t;
}

LPCDLGTEMPLATEW MainDialog() {
    HMODULE module = GetModuleHandleW(nullptr);
    HRSRC found = FindResourceW(module, MAKEINTRESOURCEW(kMainDialogId), RT_DIALOG);
    if (found == nullptr)
        return nullptr;
    return static_cast<LPCDLGTEMPLATEW>(LockResource(LoadResource(module, found)));
}

} // namespace test
