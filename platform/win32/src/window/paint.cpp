// Painting as Win32 paints: each window keeps an update region (here its
// bounding rectangle, which is what GetUpdateRect reports); WM_PAINT comes
// when the queue has nothing else, parents before children; BeginPaint
// draws the border (WM_NCPAINT), erases (WM_ERASEBKGND) and validates.
// Windows draw straight onto the screen's cells, each clipped to the cells it
// owns and kept off the top-level windows above it; the display is handed
// the screen once the painting is done, and sends on only what changed.
#include "window/cell_rect.h"
#include "window/text_cells.h"
#include "window/window_internal.h"

#include <algorithm>
#include <cstring>
#include <iterator>
#include <new>

namespace win32 {

namespace {

// A device context from BeginPaint: the window's canvas, and where its
// client area starts on the screen.
struct PaintContext {
    Canvas canvas;
    POINT origin;
};

bool NeedsPaint(const Window &w) {
    return !IsEmpty(w.update) || w.updateBorder;
}

// Changes a window's update state, keeping count of the windows to paint.
template <typename Change> void ChangeUpdate(Window &w, Change change) {
    WindowSystem &s = System();
    bool before = NeedsPaint(w);
    change();
    bool after = NeedsPaint(w);
    s.windowsToPaint += int(after) - int(before);
    if (after)
        s.paintSearchFrom = nullptr; // it may come before where the search left off
}

// Empties the update region; the border, if due, is still drawn.
void ValidateClient(Window &w) {
    ChangeUpdate(w, [&] {
        w.update = RECT{};
        w.updateErase = false;
    });
}

// A window's client area on the screen, and the part of it inside every
// ancestor's client area: what its children are clipped to.
struct ClientOnScreen {
    RECT client;
    RECT clip;
};

ClientOnScreen ClientOf(const Window &w) {
    const Window *parent = w.cls->desktop ? nullptr : FromHandle(w.parent);
    if (!parent) {
        RECT client = ClientArea(w, ScreenRect(w));
        return {client, client};
    }
    const ClientOnScreen up = ClientOf(*parent);
    RECT client = ClientArea(w, Offset(w.rect, POINT{up.client.left, up.client.top}));
    return {client, Intersect(up.clip, client)};
}

// Where a window's client area starts on the screen, and the cells it may
// draw on: its extent, inside each ancestor's client area and the screen.
// Both from one walk up the ancestors, made for every WM_PAINT.
struct Placement {
    POINT origin;
    RECT visible;
};

Placement PlacementOf(const Window &w) {
    const Frame &screen = System().screen;
    const RECT all{0, 0, screen.cols, screen.rows};
    const Window *parent = w.cls->desktop ? nullptr : FromHandle(w.parent);
    if (!parent)
        return {ClientOrigin(w), Intersect(ScreenExtent(w), all)};
    const ClientOnScreen up = ClientOf(*parent);
    const POINT at{up.client.left, up.client.top};
    const RECT client = ClientArea(w, Offset(w.rect, at));
    return {POINT{client.left, client.top},
            Intersect(Intersect(Offset(w.extent, at), all), up.clip)};
}

// The top-level windows above the one that holds `w`.
std::vector<RECT> CoveringWindows(const Window &w) {
    WindowSystem &s = System();
    std::vector<RECT> covered;
    HWND top = w.cls->desktop ? nullptr : TopLevelOf(w.handle);
    bool above = top == nullptr;
    for (HWND h : s.zOrder) {
        if (h == top) {
            above = true;
            continue;
        }
        const Window *o = FromHandle(h);
        if (above && o && o->Visible() && !o->destroying)
            covered.push_back(ScreenRect(*o));
    }
    return covered;
}

// The window's extent in its own client coordinates.
RECT ClientExtent(const Window &w) {
    if (w.IsTopLevel() || w.cls->desktop) {
        RECT screen = ScreenRect(w);
        RECT client = ClientArea(w, screen);
        return RECT{0, 0, client.right - client.left, client.bottom - client.top};
    }
    return Offset(w.extent, POINT{-w.rect.left, -w.rect.top});
}

// Adds `area` (client coordinates of `w`) to the update regions of `w` and
// of the children under it: a parent without WS_CLIPCHILDREN paints under its
// children, which must then paint again.
void AddUpdate(Window &w, const RECT &area, bool erase) {
    RECT mine = Intersect(area, ClientExtent(w));
    if (IsEmpty(mine))
        return;
    ChangeUpdate(w, [&] {
        w.update = Union(w.update, mine);
        w.updateErase = w.updateErase || erase;
    });
    if (w.style & WS_CLIPCHILDREN)
        return;
    for (HWND h : w.children) {
        Window *c = FromHandle(h);
        if (c && c->Visible() && !c->destroying)
            AddUpdate(*c, Offset(mine, POINT{-c->rect.left, -c->rect.top}), erase);
    }
}

void EnsureScreenSize() {
    WindowSystem &s = System();
    DisplayOutput &out = CurrentOutput();
    if (s.screen.cols == out.Cols() && s.screen.rows == out.Rows())
        return;
    s.screen.Resize(out.Cols(), out.Rows());
    InvalidateEverything();
}

bool MayPaint(const Window *w) {
    return w && w->Visible() && !w->destroying;
}

// The first of a shown window's descendants that needs painting, parents
// before children. Each child is looked at here rather than in a call of its
// own: most are controls without children, and this runs before every
// WM_PAINT.
HWND FirstChildToPaint(const Window &w) {
    for (HWND child : w.children) {
        const Window *c = FromHandle(child);
        if (!MayPaint(c))
            continue;
        if (NeedsPaint(*c))
            return child;
        if (!c->children.empty())
            if (HWND found = FirstChildToPaint(*c))
                return found;
    }
    return nullptr;
}

HWND FirstToPaint(HWND h) {
    const Window *w = FromHandle(h);
    if (!MayPaint(w))
        return nullptr;
    return NeedsPaint(*w) ? h : FirstChildToPaint(*w);
}

// Printable ASCII, nearly all that is drawn, and the rest of the basic
// plane below the surrogates (the borders' lines among it) need no
// replacement.
inline char32_t CellCodePoint(char32_t ch) {
    return (ch >= 0x20 && ch < 0x7F) || (ch >= 0xA0 && ch < 0xD800) ? ch : VisibleCodePoint(ch);
}

// A device context is a PaintContext under the handle's type: the pointer
// goes back to what it was made from (void * says so to -Wcast-align).
PaintContext *ContextOf(HDC dc) {
    return static_cast<PaintContext *>(static_cast<void *>(dc));
}

// The storage of device contexts that have been released: one is made for
// every WM_PAINT, and seldom more than one is held at a time. Freed at exit.
struct SpareStorage {
    std::vector<void *> storage;
    ~SpareStorage() {
        for (void *p : storage)
            ::operator delete(p);
    }
};

std::vector<void *> &SpareContexts() {
    static SpareStorage spare;
    return spare.storage;
}

// A device context for `area`, in the window's client coordinates.
HDC NewContext(const Window &w, const RECT &area) {
    WindowSystem &s = System();
    const Placement place = PlacementOf(w);
    const POINT origin = place.origin;
    RECT clip = Intersect(Offset(area, origin), place.visible);
    s.screenPainted = true;
    std::vector<void *> &spare = SpareContexts();
    void *storage = nullptr;
    if (spare.empty()) {
        storage = ::operator new(sizeof(PaintContext));
    } else {
        storage = spare.back();
        spare.pop_back();
    }
    return reinterpret_cast<HDC>(
        new (storage) PaintContext{Canvas(s.screen, clip, CoveringWindows(w)), origin});
}

void ReleaseContext(HDC dc) {
    PaintContext *context = ContextOf(dc);
    context->~PaintContext();
    SpareContexts().push_back(context);
}

} // namespace

// ---- The canvas ----------------------------------------------------------

Canvas::Canvas(Frame &screen, RECT clip, std::vector<RECT> covered)
    : screen_(screen), clip_(clip), covered_(std::move(covered)) {
    // Nothing is drawn outside the clip: its rows are the ones that may change.
    std::vector<uint8_t> &changed = screen_.changedRows;
    for (int row = std::max(0, int(clip_.top)); row < clip_.bottom && size_t(row) < changed.size();
         ++row)
        changed[size_t(row)] = 1;
}

bool Canvas::Visible(int col, int row) const {
    if (!Contains(clip_, col, row))
        return false;
    for (const RECT &r : covered_)
        if (Contains(r, col, row))
            return false;
    return true;
}

void Canvas::Put(int col, int row, char32_t ch, uint8_t attr) {
    if (!Visible(col, row))
        return;
    Cell &cell = screen_.At(col, row);
    cell.ch = CellCodePoint(ch);
    cell.attr = attr;
}

int Canvas::Text(int col, int row, std::u16string_view text, int maxCells, uint8_t attr) {
    int cells = 0;
    if (covered_.empty() && row >= clip_.top && row < clip_.bottom) {
        // Nothing above the window: a cell is visible when its column is in
        // the clip, and the row's cells are reached once.
        Cell *line = &screen_.At(0, row);
        for (size_t i = 0; i < text.size() && cells < maxCells;) {
            const char32_t ch = TakePoint(text, &i);
            const int c = col + cells++;
            if (c >= clip_.left && c < clip_.right) {
                line[c].ch = CellCodePoint(ch);
                line[c].attr = attr;
            }
        }
        return cells;
    }
    for (size_t i = 0; i < text.size() && cells < maxCells;) {
        const char32_t ch = TakePoint(text, &i);
        Put(col + cells++, row, ch, attr);
    }
    return cells;
}

void Canvas::Fill(const RECT &r, char32_t ch, uint8_t attr) {
    RECT in = Intersect(r, clip_);
    if (IsEmpty(in))
        return;
    const Cell blank = console::MakeCell(CellCodePoint(ch), attr);
    if (!covered_.empty()) {
        // Row by row, the stretches between the windows above, each copied
        // as bytes from one row of blanks.
        const std::vector<Cell> blanks(size_t(in.right - in.left), blank);
        for (int row = in.top; row < in.bottom; ++row) {
            int col = in.left;
            while (col < in.right) {
                int end = in.right;
                for (const RECT &r : covered_) {
                    if (row < r.top || row >= r.bottom || r.right <= col)
                        continue;
                    if (r.left <= col) {
                        col = std::max(col, int(r.right)); // under a window: skipped
                        end = col;
                        break;
                    }
                    end = std::min(end, int(r.left));
                }
                if (end > col) {
                    std::memcpy(&screen_.At(col, row), blanks.data(),
                                size_t(end - col) * sizeof(Cell));
                    col = end;
                }
            }
        }
        return;
    }
    const size_t cols = size_t(screen_.cols), width = size_t(in.right - in.left);
    Cell *first = screen_.cells.data() + size_t(in.top) * cols + size_t(in.left);
    std::fill(first, first + width, blank);
    // The other rows are copies of the first.
    for (int row = in.top + 1; row < in.bottom; ++row)
        std::memcpy(first + size_t(row - in.top) * cols, first, width * sizeof(Cell));
}

Canvas &CanvasOf(HDC dc) {
    return ContextOf(dc)->canvas;
}

Canvas BorderCanvas(const Window &w) {
    WindowSystem &s = System();
    s.screenPainted = true;
    RECT r = ScreenRect(w);
    std::vector<RECT> covered = CoveringWindows(w);
    covered.push_back(ClientArea(w, r));
    return Canvas(s.screen, Intersect(r, RECT{0, 0, s.screen.cols, s.screen.rows}),
                  std::move(covered));
}

// ---- Update regions ---------------------------------------------------------

RECT ScreenExtent(const Window &w) {
    if (w.IsTopLevel() || w.cls->desktop)
        return ScreenRect(w);
    const Window *parent = FromHandle(w.parent);
    return parent ? Offset(w.extent, ClientOrigin(*parent)) : w.extent;
}

void InvalidateScreenArea(const RECT &area, HWND above) {
    WindowSystem &s = System();
    if (IsEmpty(area))
        return;
    for (HWND h : s.zOrder) {
        if (h == above)
            break;
        Window *w = FromHandle(h);
        if (!w || !w->Visible() || w->destroying)
            continue;
        RECT r = ScreenRect(*w);
        RECT hit = Intersect(area, r);
        if (IsEmpty(hit))
            continue;
        RECT client = ClientArea(*w, r);
        if (!Covers(client, hit))
            ChangeUpdate(*w, [&] { w->updateBorder = true; });
        AddUpdate(*w, Offset(hit, POINT{-client.left, -client.top}), true);
    }
    if (Window *desktop = FromHandle(s.desktop))
        AddUpdate(*desktop, area, true);
}

void InvalidateEverything() {
    WindowSystem &s = System();
    const RECT all{0, 0, s.screen.cols, s.screen.rows};
    InvalidateScreenArea(all, nullptr);
}

void InvalidateBorder(Window &w) {
    if (w.IsTopLevel() && IsShown(w))
        ChangeUpdate(w, [&] { w.updateBorder = true; });
}

void ForgetUpdate(Window &w) {
    ChangeUpdate(w, [&] {
        w.update = RECT{};
        w.updateErase = w.updateBorder = false;
    });
    for (HWND h : w.children)
        if (Window *c = FromHandle(h))
            ForgetUpdate(*c);
}

namespace {

// The first window to paint from `from` on in painting order, `from` and
// its children included: the search a whole one would make once past the
// windows before it. Null, with *known false, when `from` is no longer in
// place to resume from.
HWND ToPaintFrom(HWND from, bool *known) {
    WindowSystem &s = System();
    *known = false;
    const Window *w = FromHandle(from);
    if (!MayPaint(w))
        return nullptr;
    if (NeedsPaint(*w)) {
        *known = true;
        return from;
    }
    HWND found = FirstChildToPaint(*w);
    // Then the siblings after it, and after each of its ancestors.
    while (!found && !w->cls->desktop && w->parent) {
        const Window *parent = FromHandle(w->parent);
        if (!MayPaint(parent))
            return nullptr;
        const std::vector<HWND> &siblings = parent->children;
        auto it = std::find(siblings.begin(), siblings.end(), w->handle);
        if (it == siblings.end())
            return nullptr;
        while (!found && ++it != siblings.end())
            found = FirstToPaint(*it);
        w = parent;
    }
    if (!found) {
        // Then the top-level windows above it; all of them after the desktop.
        auto it = s.zOrder.begin();
        if (!w->cls->desktop) {
            it = std::find(s.zOrder.begin(), s.zOrder.end(), w->handle);
            if (it == s.zOrder.end())
                return nullptr;
            ++it;
        }
        for (; !found && it != s.zOrder.end(); ++it)
            found = FirstToPaint(*it);
    }
    *known = true;
    return found;
}

} // namespace

HWND WindowToPaint() {
    WindowSystem &s = System();
    EnsureScreenSize();
    if (s.windowsToPaint <= 0)
        return nullptr;
    HWND found = nullptr;
    bool known = false;
    if (s.paintSearchFrom)
        found = ToPaintFrom(s.paintSearchFrom, &known);
    if (!known) {
        found = FirstToPaint(s.desktop);
        for (auto it = s.zOrder.begin(); !found && it != s.zOrder.end(); ++it)
            found = FirstToPaint(*it);
    }
    s.paintSearchFrom = found;
    return found;
}

void PresentIfPainted() {
    WindowSystem &s = System();
    if (!s.screenPainted)
        return;
    s.screenPainted = false;
    Frame &screen = s.screen;
    screen.caretCol = screen.caretRow = -1;
    if (Window *owner = FromHandle(s.caret.owner);
        owner && s.caret.hidden == 0 && IsShown(*owner)) {
        const Placement place = PlacementOf(*owner);
        int col = place.origin.x + s.caret.pos.x, row = place.origin.y + s.caret.pos.y;
        bool shows = Contains(place.visible, col, row);
        for (const RECT &r : CoveringWindows(*owner))
            shows = shows && !Contains(r, col, row);
        if (shows) {
            screen.caretCol = col;
            screen.caretRow = row;
        }
    }
    const Frame &shown = ScreenOrTooSmallNotice(screen);
    CurrentOutput().Present(shown);
    // From here the canvases mark the rows they may change.
    if (&shown == &screen)
        screen.changedRows.assign(size_t(screen.rows), 0);
}

bool DrawBorderOnly(HWND hwnd) {
    Window *w = FromHandle(hwnd);
    if (!w || !IsEmpty(w->update))
        return false;
    // Win32 sends WM_NCPAINT alone when only the border needs drawing.
    ChangeUpdate(*w, [&] { w->updateBorder = false; });
    SendMessageW(hwnd, WM_NCPAINT, 1, 0);
    return true;
}

void PaintAllNow() {
    while (HWND h = WindowToPaint()) {
        if (DrawBorderOnly(h))
            continue;
        MSG paint{h, WM_PAINT, 0, 0, 0, {0, 0}};
        DispatchMessageW(&paint);
    }
    PresentIfPainted();
}

void PaintControl(HWND hwnd, UINT ctlColor, void (*paint)(const Window &, Canvas &)) {
    PAINTSTRUCT ps;
    HDC dc = BeginPaint(hwnd, &ps);
    if (!dc)
        return;
    // The parent may choose the colours; the terminal has none to choose.
    if (HWND parent = GetParent(hwnd))
        SendMessageW(parent, ctlColor, reinterpret_cast<WPARAM>(dc),
                     reinterpret_cast<LPARAM>(hwnd));
    if (Window *w = FromHandle(hwnd))
        paint(*w, CanvasOf(dc));
    EndPaint(hwnd, &ps);
}

// ---- The caret --------------------------------------------------------------

void CreateCaretFor(HWND owner) {
    WindowSystem &s = System();
    s.caret = Caret{owner, POINT{0, 0}, 0};
    s.screenPainted = true;
}

void DestroyCaretOf(HWND owner) {
    WindowSystem &s = System();
    if (s.caret.owner == owner) {
        s.caret = Caret{};
        s.screenPainted = true;
    }
}

void SetCaretAt(HWND owner, int x, int y) {
    WindowSystem &s = System();
    if (s.caret.owner == owner && (s.caret.pos.x != x || s.caret.pos.y != y)) {
        s.caret.pos = POINT{x, y};
        s.screenPainted = true;
    }
}

} // namespace win32

using namespace win32;

extern "C" {

BOOL WINAPI InvalidateRect(HWND hWnd, const RECT *lpRect, BOOL bErase) {
    if (!hWnd) {
        // A null window stands for all of them.
        InvalidateEverything();
        return TRUE;
    }
    Window *w = FromHandle(hWnd);
    if (!w)
        return FALSE;
    // A window that is not shown has nothing to paint; it is painted whole
    // when it is shown.
    if (!IsShown(*w))
        return TRUE;
    AddUpdate(*w, lpRect ? *lpRect : ClientExtent(*w), bErase != FALSE);
    return TRUE;
}

BOOL WINAPI ValidateRect(HWND hWnd, const RECT *lpRect) {
    Window *w = FromHandle(hWnd);
    if (!w)
        return FALSE;
    // A bounding rectangle loses what a part of it leaves: it is emptied only
    // when the part covers it.
    if (!lpRect || Covers(*lpRect, w->update))
        ValidateClient(*w);
    return TRUE;
}

BOOL WINAPI GetUpdateRect(HWND hWnd, LPRECT lpRect, BOOL bErase) {
    Window *w = FromHandle(hWnd);
    if (!w)
        return FALSE;
    if (lpRect)
        *lpRect = w->update;
    if (IsEmpty(w->update))
        return FALSE;
    if (bErase && w->updateErase) {
        w->updateErase = false;
        HDC dc = NewContext(*w, w->update);
        SendMessageW(hWnd, WM_ERASEBKGND, reinterpret_cast<WPARAM>(dc), 0);
        ReleaseContext(dc);
    }
    return TRUE;
}

BOOL WINAPI UpdateWindow(HWND hWnd) {
    Window *w = FromHandle(hWnd);
    if (!w)
        return FALSE;
    if (!IsShown(*w))
        return TRUE;
    if (NeedsPaint(*w))
        SendMessageW(hWnd, WM_PAINT, 0, 0);
    // Then its children, as RedrawWindow with RDW_UPDATENOW | RDW_ALLCHILDREN.
    if ((w = FromHandle(hWnd)) != nullptr) {
        std::vector<HWND> children = w->children;
        for (HWND child : children)
            UpdateWindow(child);
    }
    return TRUE;
}

HDC WINAPI BeginPaint(HWND hWnd, LPPAINTSTRUCT lpPaint) {
    Window *w = FromHandle(hWnd);
    if (!w || !lpPaint)
        return nullptr;
    EnsureScreenSize();
    if (w->updateBorder) {
        ChangeUpdate(*w, [&] { w->updateBorder = false; });
        SendMessageW(hWnd, WM_NCPAINT, 1, 0);
        if ((w = FromHandle(hWnd)) == nullptr)
            return nullptr;
    }
    RECT paint = Intersect(w->update, ClientExtent(*w));
    bool erase = w->updateErase;
    ValidateClient(*w);
    HDC dc = NewContext(*w, paint);
    *lpPaint = PAINTSTRUCT{};
    lpPaint->hdc = dc;
    lpPaint->rcPaint = paint;
    lpPaint->fErase =
        erase ? !SendMessageW(hWnd, WM_ERASEBKGND, reinterpret_cast<WPARAM>(dc), 0) : FALSE;
    return dc;
}

BOOL WINAPI EndPaint(HWND, const PAINTSTRUCT *lpPaint) {
    if (!lpPaint || !lpPaint->hdc)
        return FALSE;
    ReleaseContext(lpPaint->hdc);
    return TRUE;
}

int WINAPI FillRect(HDC hDC, const RECT *lprc, HBRUSH) {
    if (!hDC || !lprc)
        return 0;
    PaintContext *context = ContextOf(hDC);
    // Every brush of the terminal is the blank cell.
    context->canvas.Fill(Offset(*lprc, context->origin), U' ', kAttrNormal);
    return 1;
}

HBRUSH WINAPI GetSysColorBrush(int nIndex) {
    // One brush per system colour, told apart only by its handle: each a
    // handle object of its own, aligned as its type asks, where a byte array
    // gave pointers an ARM load through them would find misaligned.
    static HBRUSH__ brushes[32];
    if (nIndex < 0 || nIndex >= int(std::size(brushes)))
        return nullptr;
    return &brushes[nIndex];
}

} // extern "C"
