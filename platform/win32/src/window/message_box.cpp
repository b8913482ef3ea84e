// MessageBoxW: an ordinary dialog built from a template in memory, with the
// caption, the text (wrapped to the screen) and one OK button, centred on the
// screen and run by its own modal loop. A box without an owner disables no
// window, so the windows below it still take clicks.
#include "window/dlu_layout.h"
#include "window/text_cells.h"
#include "window/window_internal.h"

#include <algorithm>

namespace win32 {

namespace {

constexpr int kButtonCells = 8; // "[  OK  ]"
constexpr int kMargin = 2;
constexpr WORD kLabelId = 0xFFFF;

// Breaks the text into lines of at most `width` cells: at "\n", then at the
// last blank that fits, else in the middle of a word.
std::vector<std::u16string> WrapText(std::u16string_view text, int width) {
    std::vector<std::u16string> lines;
    size_t start = 0;
    while (start <= text.size()) {
        size_t end = std::min(text.find(u'\n', start), text.size());
        std::u16string_view rest = text.substr(start, end - start);
        if (!rest.empty() && rest.back() == u'\r')
            rest.remove_suffix(1);
        do {
            size_t cut = 0, lastBlank = std::u16string_view::npos;
            int cells = 0;
            while (cut < rest.size() && cells < width) {
                if (rest[cut] == u' ')
                    lastBlank = cut;
                cut = NextPoint(rest, cut);
                ++cells;
            }
            if (cut < rest.size() && rest[cut] != u' ' && lastBlank != std::u16string_view::npos &&
                lastBlank > 0)
                cut = lastBlank;
            lines.emplace_back(rest.substr(0, cut));
            rest.remove_prefix(cut);
            while (!rest.empty() && rest.front() == u' ')
                rest.remove_prefix(1);
        } while (!rest.empty());
        start = end + 1;
    }
    return lines;
}

DialogTemplate MessageBoxTemplate(std::u16string_view text, std::u16string_view caption) {
    DisplayOutput &d = CurrentOutput();
    int wrap = std::max(10, std::min(60, d.Cols() - 2 - 2 * kMargin));
    std::vector<std::u16string> lines = WrapText(text, wrap);
    int textCells = 0;
    for (const auto &line : lines)
        textCells = std::max(textCells, CellCount(line));
    int captionCells = CellCount(caption) + 2 + 4; // title, gaps and the close box
    int cols = std::max({textCells + 2 * kMargin, captionCells, kButtonCells + 2 * kMargin});
    int rows = int(lines.size()) + 3; // blank, text, blank, button

    DialogTemplate t;
    t.style = WS_POPUP | WS_VISIBLE | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME;
    t.cx = short(cols * kDluPerColumn);
    t.cy = short(rows * kDluPerRow);
    t.title = caption;

    DialogItem label;
    label.style = WS_CHILD | WS_VISIBLE | SS_LEFT | SS_NOPREFIX;
    label.id = kLabelId;
    label.windowClass.ordinal = kStaticOrdinal;
    for (size_t i = 0; i < lines.size(); ++i)
        label.text.name += (i ? u"\n" : u"") + lines[i];
    label.x = short(kMargin * kDluPerColumn);
    label.cx = short(std::max(1, textCells) * kDluPerColumn);
    DluForRow(1, int(lines.size()), &label.y, &label.cy);
    t.items.push_back(label);

    DialogItem ok;
    ok.style = WS_CHILD | WS_VISIBLE | WS_TABSTOP | BS_DEFPUSHBUTTON;
    ok.id = IDOK;
    ok.windowClass.ordinal = kButtonOrdinal;
    ok.text.name = u"OK";
    ok.x = short((cols - kButtonCells) / 2 * kDluPerColumn);
    ok.cx = short(kButtonCells * kDluPerColumn);
    DluForRow(int(lines.size()) + 2, 1, &ok.y, &ok.cy);
    t.items.push_back(ok);
    return t;
}

// What a box shows, kept for as long as it is up.
struct BoxText {
    std::u16string_view text;
    std::u16string_view caption;
};

void Centre(HWND box) {
    RECT r;
    GetWindowRect(box, &r);
    int width = r.right - r.left, height = r.bottom - r.top;
    SetWindowPos(box, nullptr, std::max(0, (GetSystemMetrics(SM_CXSCREEN) - width) / 2),
                 std::max(0, (GetSystemMetrics(SM_CYSCREEN) - height) / 2), 0, 0,
                 SWP_NOSIZE | SWP_NOZORDER);
}

// The screen has a new size: the box is laid out again for it, its text
// wrapped anew, as if it had been opened now.
void LayOutAgain(HWND box, const BoxText &shown) {
    DialogTemplate t = MessageBoxTemplate(shown.text, shown.caption);
    for (const DialogItem &item : t.items) {
        HWND control = GetDlgItem(box, item.id);
        bool label = item.id == kLabelId;
        const std::u16string &lines = item.text.name;
        int rows = label ? 1 + int(std::count(lines.begin(), lines.end(), u'\n')) : 1;
        RECT cells = ControlCells(item, false, rows);
        if (label)
            SetWindowTextW(control, item.text.name.c_str());
        SetWindowPos(control, nullptr, cells.left, cells.top, cells.right - cells.left,
                     cells.bottom - cells.top, SWP_NOZORDER);
    }
    POINT client = DialogClientCells(t.cx, t.cy);
    SetWindowPos(box, nullptr, 0, 0, client.x + 2, client.y + 2, SWP_NOMOVE | SWP_NOZORDER);
    Centre(box);
}

INT_PTR CALLBACK MessageBoxProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    switch (msg) {
    case WM_INITDIALOG:
        SetWindowLongPtrW(hwnd, DWLP_USER, lParam);
        Centre(hwnd);
        return TRUE; // the focus goes to OK, its only tab stop
    case WM_DISPLAYCHANGE:
        if (auto *shown = reinterpret_cast<const BoxText *>(GetWindowLongPtrW(hwnd, DWLP_USER)))
            LayOutAgain(hwnd, *shown);
        return TRUE;
    case WM_COMMAND:
        // A box with only an OK button returns IDOK however it is closed:
        // OK, Enter, Space, Escape or the close box.
        if (LOWORD(wParam) == IDOK || LOWORD(wParam) == IDCANCEL) {
            EndDialog(hwnd, IDOK);
            return TRUE;
        }
        return FALSE;
    default:
        return FALSE;
    }
}

// Each box runs its own modal loop, on the stack of whatever opened it, and
// a box has no owner, so the window below still takes clicks: clicks on a
// failing button nest boxes. Past this many at once MessageBoxW fails (0),
// as Win32 lets it fail, long before the stack could run out (a level takes
// about a kilobyte), and the program goes on.
constexpr int kMaxOpenBoxes = 32;
int openBoxes = 0;

} // namespace

} // namespace win32

using namespace win32;

extern "C" int WINAPI MessageBoxW(HWND hWnd, LPCWSTR lpText, LPCWSTR lpCaption, UINT) {
    // A null caption is shown as "Error", as on Win32.
    std::u16string_view caption = lpCaption ? std::u16string_view(lpCaption) : u"Error";
    std::u16string_view text = lpText ? std::u16string_view(lpText) : u"";
    if (openBoxes >= kMaxOpenBoxes)
        return 0;
    BoxText shown{text, caption};
    ++openBoxes;
    int result = int(RunDialog(MessageBoxTemplate(text, caption), hWnd, MessageBoxProc,
                               reinterpret_cast<LPARAM>(&shown)));
    --openBoxes;
    return result;
}
