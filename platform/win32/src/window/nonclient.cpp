// The non-client area of top-level windows: the border and the caption with
// its buttons, drawn for WM_NCPAINT, and what a click on them or on a
// window's cells hits.
#include "window/cell_rect.h"
#include "window/window_internal.h"

namespace win32 {

namespace {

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

} // namespace

// The border is drawn around the client area, which WM_ERASEBKGND and
// WM_PAINT draw; the caption row is the border's top row, in reverse video.
void PaintBorder(const Window &w) {
    if (!w.IsTopLevel())
        return;
    Canvas canvas = BorderCanvas(w);
    const RECT r = ScreenRect(w);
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
    canvas.Fill(RECT{r.left, r.top, r.right, r.top + 1}, U' ', kAttrReverse);
    CaptionButtons b = CaptionLayout(w, r);
    int titleEnd = b.okLeft >= 0 ? b.okLeft : b.closeLeft >= 0 ? b.closeLeft : r.right - 1;
    canvas.Text(r.left + 1, r.top, w.text, std::max(0, titleEnd - 1 - (r.left + 1)), kAttrReverse);
    if (b.okLeft >= 0)
        canvas.Text(b.okLeft, r.top, u"[OK]", kOkWidth, kAttrReverse);
    if (b.closeLeft >= 0)
        canvas.Text(b.closeLeft, r.top, u"[×]", kCloseWidth, kAttrReverse);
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
    return CaptionHit::kBorder;
}

namespace {
HWND ChildAtCell(const Window &parent, int col, int row) {
    // Dialog controls lie in template order from the top of the z-order down.
    for (HWND h : parent.children) {
        const Window *c = FromHandle(h);
        // Static controls are transparent to the mouse (HTTRANSPARENT), and
        // a disabled control takes no mouse input.
        if (!c || !c->Visible() || !c->Enabled() || c->cls->mouseTransparent)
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
