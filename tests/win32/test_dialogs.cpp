#include "test_dialogs.h"

namespace test {

namespace {
constexpr DWORD kDialogStyle =
    WS_POPUP | WS_VISIBLE | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME | DS_SETFONT;
constexpr DWORD kLabel = WS_CHILD | WS_VISIBLE | WS_GROUP | SS_LEFT;
constexpr DWORD kField = WS_CHILD | WS_VISIBLE | WS_BORDER | WS_TABSTOP | ES_AUTOHSCROLL;
constexpr DWORD kDropDown =
    WS_CHILD | WS_VISIBLE | WS_VSCROLL | WS_TABSTOP | CBS_DROPDOWN | CBS_SORT;
constexpr DWORD kPush = WS_CHILD | WS_VISIBLE | WS_TABSTOP | BS_PUSHBUTTON;

DWORD StyleOf(WORD classOrdinal) {
    switch (classOrdinal) {
    case kStatic:
        return kLabel;
    case kEdit:
        return kField;
    case kComboBox:
        return kDropDown;
    default:
        return kPush;
    }
}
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

const TableRow kMainDialogTable[22] = {
    {kStatic, kNoId, u"slot", 7, 11, 12, 8},
    {kComboBox, 1000, u"", 83, 7, 48, 30},
    {kEdit, 1001, u"", 83, 24, 48, 14},
    {kEdit, 1002, u"", 83, 43, 48, 14},
    {kButton, 1003, u"Write AO", 7, 139, 60, 14},
    {kEdit, 1004, u"", 83, 62, 48, 14},
    {kEdit, 1005, u"", 7, 82, 124, 51},
    {kButton, 1006, u"Read AO", 71, 139, 60, 14},
    {kButton, 1007, u"Clear", 7, 158, 60, 14},
    {kEdit, 1008, u"", 91, 176, 40, 14},
    {kButton, 1009, u"Config WDT", 7, 197, 60, 14},
    {kButton, 1010, u"Get WDT Config", 71, 197, 60, 14},
    {kButton, 1011, u"Reset WDT", 7, 216, 60, 14},
    {kButton, 1012, u"Refresh WTD", 71, 216, 60, 14},
    {kButton, 1013, u"Read PowerOn ValueAO", 149, 37, 86, 14},
    {kButton, 1014, u"Write PowerOn ValueAO", 149, 56, 86, 14},
    {kButton, 1015, u"Read Safe ValueAO", 149, 79, 86, 14},
    {kButton, 1016, u"Write Safe ValueAO", 149, 98, 86, 14},
    {kStatic, kNoId, u"Total Channel", 7, 30, 45, 8},
    {kStatic, kNoId, u"The channel\n which is written", 7, 42, 57, 15},
    {kStatic, kNoId, u"AO Value(float)", 7, 68, 50, 8},
    {kStatic, kNoId, u"WTDTimeout (0.1s)", 7, 182, 63, 8},
};

TemplateBuilder MainDialog() {
    TemplateBuilder t(kDialogStyle, WS_EX_CAPTIONOKBTN | WS_EX_APPWINDOW, 0, 0, 242, 246,
                      u"Trelvik");
    for (const TableRow &row : kMainDialogTable)
        t.Item(row.classOrdinal, row.id, row.text, StyleOf(row.classOrdinal), row.x, row.y, row.cx,
               row.cy);
    return t;
}

} // namespace test
