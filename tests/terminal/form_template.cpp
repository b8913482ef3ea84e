#include "form_template.h"

namespace demo {

namespace {

// Predefined window class ordinals of DLGITEMTEMPLATE.
constexpr WORD kButton = 0x0080;
constexpr WORD kEdit = 0x0081;
constexpr WORD kStatic = 0x0082;
constexpr WORD kComboBox = 0x0085;

constexpr DWORD kLabel = WS_CHILD | WS_VISIBLE | WS_GROUP | SS_LEFT;
constexpr DWORD kCombo = WS_CHILD | WS_VISIBLE | WS_VSCROLL | WS_TABSTOP | CBS_DROPDOWN | CBS_SORT;
constexpr DWORD kField = WS_CHILD | WS_VISIBLE | WS_BORDER | WS_TABSTOP | ES_AUTOHSCROLL;
constexpr DWORD kPush = WS_CHILD | WS_VISIBLE | WS_TABSTOP | BS_PUSHBUTTON;

struct Item {
    WORD windowClass;
    int id;
    const char16_t *text;
    short x, y, cx, cy;
    DWORD style;
};

const Item kItems[] = {
    {kStatic, -1, u"slot", 7, 11, 12, 8, kLabel},
    {kComboBox, 1000, u"", 83, 7, 48, 30, kCombo},
    {kEdit, 1001, u"", 83, 24, 48, 14, kField},
    {kEdit, 1002, u"", 83, 43, 48, 14, kField},
    {kButton, 1003, u"Write AO", 7, 139, 60, 14, kPush},
    {kEdit, 1004, u"", 83, 62, 48, 14, kField},
    {kEdit, 1005, u"", 7, 82, 124, 51, kField},
    {kButton, 1006, u"Read AO", 71, 139, 60, 14, kPush},
    {kButton, 1007, u"Clear", 7, 158, 60, 14, kPush},
    {kEdit, 1008, u"", 91, 176, 40, 14, kField},
    {kButton, 1009, u"Config WDT", 7, 197, 60, 14, kPush},
    {kButton, 1010, u"Get WDT Config", 71, 197, 60, 14, kPush},
    {kButton, 1011, u"Reset WDT", 7, 216, 60, 14, kPush},
    {kButton, 1012, u"Refresh WTD", 71, 216, 60, 14, kPush},
    {kButton, 1013, u"Read PowerOn ValueAO", 149, 37, 86, 14, kPush},
    {kButton, 1014, u"Write PowerOn ValueAO", 149, 56, 86, 14, kPush},
    {kButton, 1015, u"Read Safe ValueAO", 149, 79, 86, 14, kPush},
    {kButton, 1016, u"Write Safe ValueAO", 149, 98, 86, 14, kPush},
    {kStatic, -1, u"Total Channel", 7, 30, 45, 8, kLabel},
    {kStatic, -1, u"The channel\n which is written", 7, 42, 57, 15, kLabel},
    {kStatic, -1, u"AO Value(float)", 7, 68, 50, 8, kLabel},
    {kStatic, -1, u"WTDTimeout (0.1s)", 7, 182, 63, 8, kLabel},
};

class Writer {
public:
    void Word(WORD w) { words_.push_back(w); }
    void Dword(DWORD d) {
        Word(WORD(d & 0xFFFF));
        Word(WORD(d >> 16));
    }
    void Text(const char16_t *text) {
        for (; *text; ++text)
            Word(*text);
        Word(0);
    }
    // Each DLGITEMTEMPLATE starts on a DWORD boundary.
    void AlignToDword() {
        if (words_.size() % 2 != 0)
            Word(0);
    }
    std::vector<WORD> Take() { return std::move(words_); }

private:
    std::vector<WORD> words_;
};

} // namespace

std::vector<WORD> BuildFormTemplate(const char16_t *caption) {
    Writer out;
    out.Dword(WS_POPUP | WS_VISIBLE | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME | DS_SETFONT);
    out.Dword(DWORD(WS_EX_CAPTIONOKBTN | WS_EX_APPWINDOW));
    out.Word(WORD(sizeof kItems / sizeof kItems[0]));
    out.Word(0); // x, y
    out.Word(0);
    out.Word(242); // cx, cy
    out.Word(246);
    out.Word(0); // no menu
    out.Word(0); // the dialog class
    out.Text(caption);
    out.Word(8); // point size, then face (DS_SETFONT)
    out.Text(u"System");
    for (const Item &item : kItems) {
        out.AlignToDword();
        out.Dword(item.style);
        out.Dword(0); // extended style
        out.Word(WORD(item.x));
        out.Word(WORD(item.y));
        out.Word(WORD(item.cx));
        out.Word(WORD(item.cy));
        out.Word(WORD(item.id));
        out.Word(0xFFFF);
        out.Word(item.windowClass);
        out.Text(item.text);
        out.Word(0); // no creation data
    }
    return out.Take();
}

} // namespace demo
