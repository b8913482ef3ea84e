// The cells each control draws, decided when its dialog is laid out and kept
// with the control. A terminal cell is coarse, so a label's text often runs
// past the rectangle its template gives it, and a button's caption leaves no
// room for its brackets; both may take the free cells beside them, which
// are known only once all the controls are placed.
#include "window/cell_rect.h"
#include "window/text_cells.h"
#include "window/window_internal.h"

#include <algorithm>

namespace win32 {

namespace {

bool RowsOverlap(const RECT &a, const RECT &b) {
    return a.top < b.bottom && b.top < a.bottom;
}

// Whether `cells` are inside the parent's
// client area and outside every other visible control but the labels.
bool CellsAreFree(const Window &parent, const Window &control, const RECT &cells) {
    RECT client = ClientArea(parent, ScreenRect(parent));
    if (cells.left < 0 || cells.right > client.right - client.left)
        return false;
    for (HWND h : parent.children) {
        const Window *c = FromHandle(h);
        if (!c || c == &control || !c->Visible() ||
            c->cls->extent == WindowClass::Extent::kFreeCells)
            continue;
        if (!IsEmpty(Intersect(c->rect, cells)))
            return false;
    }
    return true;
}

// A caption too wide for "[ caption ]" inside the button keeps its brackets
// in the free cells just outside it when there are such; else the button
// keeps its own cells and drops the brackets.
RECT ButtonExtent(const Window &parent, const Window &button) {
    const RECT &r = button.rect;
    std::u16string stripped;
    int width = r.right - r.left, cells = CellCount(WithoutPrefixes(button.text, &stripped));
    if (cells + 2 <= width)
        return r;
    int left = r.left + (width - cells - 2) / 2;
    int right = left + cells + 2;
    if (CellsAreFree(parent, button, RECT{left, r.top, r.left, r.bottom}) &&
        CellsAreFree(parent, button, RECT{r.right, r.top, right, r.bottom}))
        return RECT{left, r.top, right, r.bottom};
    return r;
}

// A label runs on to the right, into cells no other control draws, up to the
// client area's edge: room for its text as it is and as it may become.
RECT LabelExtent(const Window &parent, const Window &label) {
    RECT client = ClientArea(parent, ScreenRect(parent));
    RECT r = label.rect;
    r.right = std::max<LONG>(r.right, client.right - client.left);
    r.bottom = std::max<LONG>(
        r.bottom, r.top + 1 + LONG(std::count(label.text.begin(), label.text.end(), u'\n')));
    for (HWND h : parent.children) {
        const Window *c = FromHandle(h);
        if (!c || c == &label || !c->Visible())
            continue;
        if (RowsOverlap(c->extent, r) && c->extent.left > label.rect.left)
            r.right = std::min(r.right, c->extent.left);
    }
    return r;
}

} // namespace

void LayOutDrawnExtents(HWND parentHandle) {
    Window *parent = FromHandle(parentHandle);
    if (!parent)
        return;
    // Buttons first, so that the labels stop short of their brackets.
    for (HWND h : parent->children)
        if (Window *c = FromHandle(h))
            c->extent = c->cls->extent == WindowClass::Extent::kBrackets ? ButtonExtent(*parent, *c)
                                                                         : c->rect;
    for (HWND h : parent->children)
        if (Window *c = FromHandle(h); c && c->cls->extent == WindowClass::Extent::kFreeCells)
            c->extent = LabelExtent(*parent, *c);
}

} // namespace win32
