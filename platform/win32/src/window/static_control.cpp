// STATIC: left-aligned text; "\n" starts a new line. A label takes no focus
// (DLGC_STATIC) and, without SS_NOTIFY, no mouse input either.
#include "window/text_cells.h"
#include "window/window_internal.h"

namespace win32 {

namespace {
void PaintStatic(const Window &w, Canvas &canvas);
} // namespace

LRESULT CALLBACK StaticProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    switch (msg) {
    case WM_GETDLGCODE:
        return DLGC_STATIC;
    case WM_SETTEXT:
        DefWindowProcW(hwnd, msg, wParam, lParam);
        InvalidateRect(hwnd, nullptr, TRUE);
        return TRUE;
    case WM_ERASEBKGND:
        return 1; // the label paints its own cells
    case WM_PAINT:
        PaintControl(hwnd, WM_CTLCOLORSTATIC, PaintStatic);
        return 0;
    default:
        return DefWindowProcW(hwnd, msg, wParam, lParam);
    }
}

namespace {
// Each line starts at the label's left edge and runs on to the right past
// the label's own cells, into the free ones its layout gave it (see
// drawn_extent.cpp), so that a label is shown whole.
void PaintStatic(const Window &w, Canvas &canvas) {
    RECT r = ScreenRect(w), extent = ScreenExtent(w);
    canvas.Fill(extent, U' ', kAttrNormal);
    std::u16string_view text = w.text;
    int row = r.top;
    size_t start = 0;
    while (start <= text.size()) {
        size_t end = text.find(u'\n', start);
        if (end == std::u16string_view::npos)
            end = text.size();
        std::u16string_view line = text.substr(start, end - start);
        if (!line.empty() && line.back() == u'\r')
            line.remove_suffix(1);
        int room = extent.right - r.left;
        std::u16string stripped;
        if (!(w.style & SS_NOPREFIX))
            line = WithoutPrefixes(line, &stripped);
        canvas.Text(r.left, row++, line, room, kAttrNormal);
        start = end + 1;
    }
}

} // namespace

// A label takes a row for each line of its text and the free cells to its
// right; the mouse passes through it, as through a static control without
// SS_NOTIFY (HTTRANSPARENT), and its mnemonic moves the focus on.
const WindowClass kStaticClass{.name = "STATIC",
                               .ordinal = kStaticOrdinal,
                               .proc = StaticProc,
                               .extent = WindowClass::Extent::kFreeCells,
                               .heightFromTextLines = true,
                               .mouseTransparent = true,
                               .mnemonic = WindowClass::Mnemonic::kFocusesNext};

} // namespace win32
