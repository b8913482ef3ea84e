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

INT_PTR CALLBACK MessageBoxProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM) {
    switch (msg) {
    case WM_INITDIALOG: {
        RECT r;
        GetWindowRect(hwnd, &r);
        int width = r.right - r.left, height = r.bottom - r.top;
        SetWindowPos(hwnd, nullptr, std::max(0, (GetSystemMetrics(SM_CXSCREEN) - width) / 2),
                     std::max(0, (GetSystemMetrics(SM_CYSCREEN) - height) / 2), 0, 0,
                     SWP_NOSIZE | SWP_NOZORDER);
        return TRUE; // the focus goes to OK, its only tab stop
    }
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
    label.id = 0xFFFF;
    label.windowClass.ordinal = 0x0082;
    for (size_t i = 0; i < lines.size(); ++i)
        label.text.name += (i ? u"\n" : u"") + lines[i];
    label.x = short(kMargin * kDluPerColumn);
    label.cx = short(std::max(1, textCells) * kDluPerColumn);
    DluForRow(1, int(lines.size()), &label.y, &label.cy);
    t.items.push_back(label);

    DialogItem ok;
    ok.style = WS_CHILD | WS_VISIBLE | WS_TABSTOP | BS_DEFPUSHBUTTON;
    ok.id = IDOK;
    ok.windowClass.ordinal = 0x0080;
    ok.text.name = u"OK";
    ok.x = short((cols - kButtonCells) / 2 * kDluPerColumn);
    ok.cx = short(kButtonCells * kDluPerColumn);
    DluForRow(int(lines.size()) + 2, 1, &ok.y, &ok.cy);
    t.items.push_back(ok);
    return t;
}

} // namespace

} // namespace win32

using namespace win32;

extern "C" int WINAPI MessageBoxW(HWND hWnd, LPCWSTR lpText, LPCWSTR lpCaption, UINT) {
    // A null caption is shown as "Error", as on Win32.
    std::u16string_view caption = lpCaption ? std::u16string_view(lpCaption) : u"Error";
    std::u16string_view text = lpText ? std::u16string_view(lpText) : u"";
    return int(RunDialog(MessageBoxTemplate(text, caption), hWnd, MessageBoxProc, 0));
}
