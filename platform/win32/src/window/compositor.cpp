// The compositor: one whole frame, the desktop blank and the top-level
// windows from the bottom of the z-order to the top, each with its frame,
// caption and controls. The display sends only what changed.
#include "window/text_cells.h"
#include "window/window_internal.h"

#include <algorithm>
#include <cstring>

namespace win32 {

namespace {

RECT Intersect(const RECT &a, const RECT &b) {
    RECT r{std::max(a.left, b.left), std::max(a.top, b.top), std::min(a.right, b.right),
           std::min(a.bottom, b.bottom)};
    if (r.right < r.left)
        r.right = r.left;
    if (r.bottom < r.top)
        r.bottom = r.top;
    return r;
}

bool Contains(const RECT &r, int col, int row) {
    return col >= r.left && col < r.right && row >= r.top && row < r.bottom;
}

// The caption's buttons, right-aligned: "[OK]" for WS_EX_CAPTIONOKBTN and
// "[×]", the close box, for WS_SYSMENU. -1 when absent.
struct CaptionButtons {
    int okLeft = -1;
    int closeLeft = -1;
};
constexpr int kOkWidth = 4;
constexpr int kCloseWidth = 3;

CaptionButtons CaptionLayout(const Window &w, const RECT &screen) {
    CaptionButtons b;
    int right = screen.right - 1;
    if (w.style & WS_SYSMENU) {
        b.closeLeft = right - kCloseWidth;
        right = b.closeLeft - 1;
    }
    if (w.exStyle & WS_EX_CAPTIONOKBTN)
        b.okLeft = right - kOkWidth;
    return b;
}

bool HasCaption(const Window &w) {
    return (w.style & WS_CAPTION) == WS_CAPTION;
}

void PaintFrame(const Window &w, Canvas &canvas, const RECT &r) {
    canvas.Fill(r, U' ', kAttrNormal);
    for (int row = r.top + 1; row < r.bottom - 1; ++row) {
        canvas.Put(r.left, row, U'│', kAttrNormal);
        canvas.Put(r.right - 1, row, U'│', kAttrNormal);
    }
    for (int col = r.left + 1; col < r.right - 1; ++col)
        canvas.Put(col, r.bottom - 1, U'─', kAttrNormal);
    canvas.Put(r.left, r.bottom - 1, U'└', kAttrNormal);
    canvas.Put(r.right - 1, r.bottom - 1, U'┘', kAttrNormal);
    if (!HasCaption(w)) {
        for (int col = r.left + 1; col < r.right - 1; ++col)
            canvas.Put(col, r.top, U'─', kAttrNormal);
        canvas.Put(r.left, r.top, U'┌', kAttrNormal);
        canvas.Put(r.right - 1, r.top, U'┐', kAttrNormal);
        return;
    }
    // The caption row is the frame's top row, in reverse video.
    canvas.Fill(RECT{r.left, r.top, r.right, r.top + 1}, U' ', kAttrReverse);
    CaptionButtons b = CaptionLayout(w, r);
    int titleEnd = b.okLeft >= 0 ? b.okLeft : b.closeLeft >= 0 ? b.closeLeft : r.right - 1;
    canvas.Text(r.left + 1, r.top, w.text, std::max(0, titleEnd - 1 - (r.left + 1)), kAttrReverse);
    if (b.okLeft >= 0)
        canvas.Text(b.okLeft, r.top, u"[OK]", kOkWidth, kAttrReverse);
    if (b.closeLeft >= 0)
        canvas.Text(b.closeLeft, r.top, u"[×]", kCloseWidth, kAttrReverse);
}

void PaintControl(const Window &w, Canvas &canvas, bool focused, RECT r) {
    switch (w.kind) {
    case WindowKind::kButton:
        PaintButton(w, canvas, r, focused);
        break;
    case WindowKind::kEdit:
        PaintEdit(w, canvas, r, focused);
        break;
    case WindowKind::kStatic:
        PaintStatic(w, canvas, r);
        break;
    case WindowKind::kComboBox:
        PaintComboBox(w, canvas, r);
        break;
    default:
        break;
    }
}

RECT Offset(const RECT &r, POINT by) {
    return RECT{r.left + by.x, r.top + by.y, r.right + by.x, r.bottom + by.y};
}

// `origin` is the parent's client origin on the screen, found once for all
// of its children rather than through each child's chain of parents.
void PaintChildren(const Window &parent, POINT origin, Canvas &canvas, HWND focus) {
    // Labels first: a label may run on past its own cells into free ones,
    // and any control drawn after it keeps its cells.
    for (int pass = 0; pass < 2; ++pass) {
        for (HWND h : parent.children) {
            const Window *c = FromHandle(h);
            if (!c || !c->Visible() || (c->kind == WindowKind::kStatic) != (pass == 0))
                continue;
            RECT r = Offset(c->rect, origin);
            PaintControl(*c, canvas, h == focus, r);
            if (!c->children.empty()) {
                RECT client = ClientArea(*c, r);
                PaintChildren(*c, POINT{client.left, client.top}, canvas, focus);
            }
        }
    }
}

void PaintTopLevel(const Window &w, Frame &frame) {
    WindowSystem &s = System();
    RECT screen{0, 0, frame.cols, frame.rows};
    RECT r = ScreenRect(w);
    Canvas outer(frame, Intersect(r, screen));
    PaintFrame(w, outer, r);
    RECT client = ClientArea(w, r);
    Canvas inner(frame, Intersect(client, screen));
    HWND focus = w.handle == s.active ? w.focus : nullptr;
    PaintChildren(w, POINT{client.left, client.top}, inner, focus);
    // An open drop-down list lies over everything of its window.
    if (Window *combo = FromHandle(s.droppedCombo);
        combo && TopLevelOf(combo->handle) == w.handle) {
        Canvas lists(frame, screen);
        PaintComboList(*combo, lists, ScreenRect(*combo));
    }
}

// The desktop: every cell blank, no caret. The first row is filled and
// copied to the others, which is several times cheaper than filling each.
void ClearFrame(Frame &frame) {
    frame.caretCol = frame.caretRow = -1;
    if (frame.cells.empty())
        return;
    Cell *first = frame.cells.data();
    const size_t cols = size_t(frame.cols);
    std::fill(first, first + cols, Cell{});
    for (int row = 1; row < frame.rows; ++row)
        std::memcpy(first + size_t(row) * cols, first, cols * sizeof(Cell));
}

} // namespace

Canvas::Canvas(Frame &frame, RECT clip) : frame_(frame), clip_(clip) {}

namespace {
// Printable ASCII, nearly all that is drawn, needs no replacement.
inline char32_t CellCodePoint(char32_t ch) {
    return ch >= 0x20 && ch < 0x7F ? ch : VisibleCodePoint(ch);
}
} // namespace

void Canvas::Put(int col, int row, char32_t ch, uint8_t attr) {
    if (!Contains(clip_, col, row))
        return;
    Cell &cell = frame_.At(col, row);
    cell.ch = CellCodePoint(ch);
    cell.attr = attr;
}

int Canvas::Text(int col, int row, std::u16string_view text, int maxCells, uint8_t attr) {
    int cells = 0;
    for (size_t i = 0; i < text.size() && cells < maxCells; i = NextPoint(text, i))
        Put(col + cells++, row, PointAt(text, i), attr);
    return cells;
}

void Canvas::Fill(const RECT &r, char32_t ch, uint8_t attr) {
    RECT in = Intersect(r, clip_);
    if (in.left == in.right || in.top == in.bottom)
        return;
    const size_t cols = size_t(frame_.cols), width = size_t(in.right - in.left);
    Cell *first = frame_.cells.data() + size_t(in.top) * cols + size_t(in.left);
    std::fill(first, first + width, Cell{CellCodePoint(ch), attr});
    // The other rows are copies of the first.
    for (int row = in.top + 1; row < in.bottom; ++row)
        std::memcpy(first + size_t(row - in.top) * cols, first, width * sizeof(Cell));
}

void Canvas::SetCaret(int col, int row) {
    if (Contains(clip_, col, row)) {
        frame_.caretCol = col;
        frame_.caretRow = row;
    }
}

void ComposeIfDirty() {
    WindowSystem &s = System();
    if (!s.dirty)
        return;
    s.dirty = false;
    DisplayOutput &display = CurrentOutput();
    // One frame, kept from one composition to the next: the screen's worth of
    // cells is not allocated again for every key.
    static Frame frame;
    if (frame.cols != display.Cols() || frame.rows != display.Rows())
        frame.Resize(display.Cols(), display.Rows());
    else
        ClearFrame(frame);
    for (HWND h : s.zOrder) {
        const Window *w = FromHandle(h);
        if (w && w->Visible() && !w->destroying)
            PaintTopLevel(*w, frame);
    }
    display.Present(frame);
}

CaptionHit HitCaption(const Window &w, int col, int row) {
    if (!w.IsTopLevel())
        return CaptionHit::kNone;
    RECT r = ScreenRect(w);
    RECT client = ClientArea(w, r);
    if (!Contains(r, col, row) || Contains(client, col, row))
        return CaptionHit::kNone;
    if (HasCaption(w) && row == r.top) {
        CaptionButtons b = CaptionLayout(w, r);
        if (b.okLeft >= 0 && col >= b.okLeft && col < b.okLeft + kOkWidth)
            return CaptionHit::kOkButton;
        if (b.closeLeft >= 0 && col >= b.closeLeft && col < b.closeLeft + kCloseWidth)
            return CaptionHit::kCloseBox;
    }
    return CaptionHit::kFrame;
}

namespace {
HWND ChildAtCell(const Window &parent, int col, int row) {
    // Dialog controls lie in template order from the top of the z-order down.
    for (HWND h : parent.children) {
        const Window *c = FromHandle(h);
        // Static controls are transparent to the mouse (HTTRANSPARENT), and
        // a disabled control takes no mouse input.
        if (!c || !c->Visible() || !c->Enabled() || c->kind == WindowKind::kStatic)
            continue;
        if (Contains(ScreenRect(*c), col, row)) {
            HWND deeper = ChildAtCell(*c, col, row);
            return deeper ? deeper : h;
        }
    }
    return nullptr;
}
} // namespace

HWND TopLevelAtCell(int col, int row) {
    WindowSystem &s = System();
    for (auto it = s.zOrder.rbegin(); it != s.zOrder.rend(); ++it) {
        const Window *w = FromHandle(*it);
        if (w && w->Visible() && !w->destroying && Contains(ScreenRect(*w), col, row))
            return *it;
    }
    return nullptr;
}

HWND ControlAtCell(const Window &topLevel, int col, int row) {
    HWND child = ChildAtCell(topLevel, col, row);
    return child ? child : topLevel.handle;
}

} // namespace win32
