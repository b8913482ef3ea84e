// EDIT: a single-line edit control. The whole text is kept however long;
// with ES_AUTOHSCROLL the view scrolls to keep the caret in sight, without
// it the control refuses characters that would not fit its visible width.
// Typing at the end of the text is amortised O(1), so a long paste neither
// stalls nor grows quadratically.
#include "window/text_cells.h"
#include "window/window_internal.h"

#include <algorithm>

namespace win32 {

namespace {

struct EditState : ControlState {
    size_t caret = 0; // the selection runs from anchor to caret
    size_t anchor = 0;
    size_t scroll = 0; // the first unit shown
    size_t limit = SIZE_MAX;
};

EditState &StateOf(Window &w) {
    if (!w.control)
        w.control = std::make_unique<EditState>();
    return static_cast<EditState &>(*w.control);
}

int Cells(const Window &w) {
    return std::max(0, int(w.Width()));
}

// Code points in text[from, to), counted up to `cap`.
int CellsCapped(std::u16string_view text, size_t from, size_t to, int cap) {
    int n = 0;
    for (size_t i = from; i < to && n < cap; i = NextPoint(text, i))
        ++n;
    return n;
}

// Keeps the caret inside the field: the caret takes a cell of its own, so at
// most width - 1 code points lie between the first one shown and the caret.
void ScrollToCaret(Window &w) {
    EditState &e = StateOf(w);
    std::u16string_view t = w.text;
    int width = Cells(w);
    if (!(w.style & ES_AUTOHSCROLL) || width <= 1) {
        e.scroll = 0;
        return;
    }
    if (e.caret < e.scroll) {
        e.scroll = e.caret;
    } else if (CellsCapped(t, e.scroll, e.caret, width) > width - 1) {
        size_t s = e.caret;
        for (int k = 0; k < width - 1 && s > 0; ++k)
            s = PrevPoint(t, s);
        e.scroll = s;
    }
    // After a deletion, no empty cells are left on the right while text is
    // hidden on the left.
    size_t s = t.size();
    for (int k = 0; k < width - 1 && s > 0; ++k)
        s = PrevPoint(t, s);
    if (s < e.scroll)
        e.scroll = s;
}

// The caret's column in the field: the code points between the first one
// shown and the caret, within the field's last cell.
int CaretColumn(const Window &w, const EditState &e) {
    int width = Cells(w);
    if (e.caret < e.scroll || width <= 0)
        return 0;
    return std::min(CellsCapped(w.text, e.scroll, e.caret, width), width - 1);
}

// Text, selection, caret or focus have changed: the field is drawn again
// and the caret, when the field has it, follows.
void Changed(Window &w) {
    InvalidateRect(w.handle, nullptr, TRUE);
    SetCaretAt(w.handle, CaretColumn(w, StateOf(w)), 0);
}

size_t SelMin(const EditState &e) {
    return std::min(e.caret, e.anchor);
}
size_t SelMax(const EditState &e) {
    return std::max(e.caret, e.anchor);
}

// Whether typing `unit` in place of the selection still fits a field that
// does not scroll (no ES_AUTOHSCROLL).
bool Fits(const Window &w, const EditState &e, char16_t unit) {
    if (w.style & ES_AUTOHSCROLL)
        return true;
    std::u16string_view t = w.text;
    int room = Cells(w) - 1;
    size_t lo = SelMin(e), hi = SelMax(e);
    // The low half of a pair after its high half adds no cell.
    bool completesPair = IsLowSurrogate(unit) && lo > 0 && IsHighSurrogate(t[lo - 1]);
    int cells = CellsCapped(t, 0, lo, room + 1) + CellsCapped(t, hi, t.size(), room + 1) +
                (completesPair ? 0 : 1);
    return cells <= room;
}

void ReplaceSelection(HWND hwnd, std::u16string_view with) {
    Window *w = FromHandle(hwnd);
    EditState &e = StateOf(*w);
    size_t lo = SelMin(e), hi = SelMax(e);
    if (lo == hi && with.empty())
        return;
    if (hi == w->text.size())
        w->text.resize(lo); // typing at the end: no copying
    else
        w->text.erase(lo, hi - lo);
    w->text.insert(lo, with);
    e.caret = e.anchor = lo + with.size();
    ScrollToCaret(*w);
    Changed(*w);
    NotifyParent(hwnd, EN_CHANGE);
}

void MoveCaret(Window &w, size_t to, bool extend) {
    EditState &e = StateOf(w);
    e.caret = std::min(to, w.text.size());
    if (!extend)
        e.anchor = e.caret;
    ScrollToCaret(w);
    Changed(w);
}

void OnChar(HWND hwnd, char16_t ch) {
    Window *w = FromHandle(hwnd);
    EditState &e = StateOf(*w);
    if (w->style & ES_READONLY)
        return;
    switch (ch) {
    case 0x08: // Backspace: the selection, or the code point before the caret
        if (SelMin(e) == SelMax(e))
            e.anchor = PrevPoint(w->text, e.caret);
        ReplaceSelection(hwnd, u"");
        return;
    case u'\r':
    case u'\n':
    case u'\t':
        // A single-line edit has no line breaks; Enter and Tab are keys of
        // the dialog manager, never text.
        return;
    case 0x1B:
        // The Escape key's own character is no text, as on Win32; an ESC
        // that came as a typed character (a paste) is kept like any other.
        if (GetKeyState(VK_ESCAPE) < 0)
            return;
        [[fallthrough]];
    default:
        // Every other character is kept, control characters included: they
        // are drawn as visible pictures.
        if (!Fits(*w, e, ch))
            return;
        if (w->text.size() - (SelMax(e) - SelMin(e)) >= e.limit)
            return;
        ReplaceSelection(hwnd, std::u16string_view(&ch, 1));
        return;
    }
}

// The edit control's words are parted by blanks: Ctrl+Right goes to the
// start of the next word, past the blanks after this one; Ctrl+Left to the
// start of this word, or of the one before when the caret is at its start.
bool IsWordBreak(char16_t ch) {
    return ch == u' ' || ch == u'\t';
}

size_t NextWordStart(std::u16string_view t, size_t i) {
    while (i < t.size() && !IsWordBreak(t[i]))
        i = NextPoint(t, i);
    while (i < t.size() && IsWordBreak(t[i]))
        ++i;
    return i;
}

size_t WordStartBefore(std::u16string_view t, size_t i) {
    while (i > 0 && IsWordBreak(t[i - 1]))
        --i;
    while (i > 0 && !IsWordBreak(t[i - 1]))
        i = PrevPoint(t, i);
    return i;
}

void OnKeyDown(HWND hwnd, UINT vk) {
    Window *w = FromHandle(hwnd);
    EditState &e = StateOf(*w);
    bool shift = GetKeyState(VK_SHIFT) < 0;
    bool ctrl = GetKeyState(VK_CONTROL) < 0;
    std::u16string_view t = w->text;
    bool hasSel = e.caret != e.anchor;
    switch (vk) {
    case VK_LEFT:
        // With a selection and no Shift, Left goes to its start.
        if (ctrl)
            MoveCaret(*w, WordStartBefore(t, e.caret), shift);
        else
            MoveCaret(*w, hasSel && !shift ? SelMin(e) : PrevPoint(t, e.caret), shift);
        break;
    case VK_RIGHT:
        if (ctrl)
            MoveCaret(*w, NextWordStart(t, e.caret), shift);
        else
            MoveCaret(*w, hasSel && !shift ? SelMax(e) : NextPoint(t, e.caret), shift);
        break;
    case VK_HOME:
        MoveCaret(*w, 0, shift);
        break;
    case VK_END:
        MoveCaret(*w, t.size(), shift);
        break;
    case VK_DELETE:
        if (w->style & ES_READONLY)
            break;
        if (!hasSel)
            e.anchor = NextPoint(t, e.caret);
        ReplaceSelection(hwnd, u"");
        break;
    default:
        break;
    }
}

// The caret goes to the code point under the clicked column.
void OnClick(HWND hwnd, int x) {
    SetFocus(hwnd);
    Window *w = FromHandle(hwnd);
    if (!w)
        return;
    EditState &e = StateOf(*w);
    size_t i = e.scroll;
    for (int col = 0; col < x && i < w->text.size(); ++col)
        i = NextPoint(w->text, i);
    MoveCaret(*w, i, false);
}

bool IsComboPart(const Window &w) {
    const Window *parent = FromHandle(w.parent);
    return parent && parent->cls->hasEditPart;
}

// The edit part asks its combo box, as Win32's edit control does.
bool ComboDropped(HWND combo) {
    return SendMessageW(combo, CB_GETDROPPEDSTATE, 0, 0) != 0;
}

void PaintEdit(const Window &w, Canvas &canvas);

} // namespace

LRESULT CALLBACK EditProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    Window *w = FromHandle(hwnd);
    if (!w)
        return 0;
    switch (msg) {
    case WM_CREATE:
        StateOf(*w);
        ScrollToCaret(*w);
        return 0;
    case WM_GETDLGCODE: {
        // A single-line edit never claims Enter or Tab. Inside an open combo
        // box it takes Enter and Escape, which close the list.
        LRESULT code = DLGC_WANTCHARS | DLGC_HASSETSEL | DLGC_WANTARROWS;
        auto *m = reinterpret_cast<const MSG *>(lParam);
        if (m && m->message == WM_KEYDOWN && (m->wParam == VK_RETURN || m->wParam == VK_ESCAPE) &&
            IsComboPart(*w) && ComboDropped(w->parent))
            code |= DLGC_WANTMESSAGE;
        return code;
    }
    case WM_CHAR:
        OnChar(hwnd, char16_t(wParam));
        return 0;
    case WM_KEYDOWN:
        if (IsComboPart(*w)) {
            HWND combo = w->parent;
            if (wParam == VK_F4) {
                SendMessageW(combo, CB_SHOWDROPDOWN, !ComboDropped(combo), 0);
                return 0;
            }
            if ((wParam == VK_RETURN || wParam == VK_ESCAPE) && ComboDropped(combo)) {
                SendMessageW(combo, CB_SHOWDROPDOWN, FALSE, 0);
                return 0;
            }
        }
        OnKeyDown(hwnd, UINT(wParam));
        return 0;
    case WM_LBUTTONDOWN:
        OnClick(hwnd, short(LOWORD(lParam)));
        return 0;
    case WM_SETFOCUS:
        CreateCaretFor(hwnd);
        Changed(*w);
        NotifyParent(hwnd, EN_SETFOCUS);
        return 0;
    case WM_KILLFOCUS:
        DestroyCaretOf(hwnd);
        Changed(*w);
        NotifyParent(hwnd, EN_KILLFOCUS);
        return 0;
    case WM_ERASEBKGND:
        return 1; // the field paints its own cells
    case WM_PAINT:
        // A field that cannot be edited asks for a label's colours.
        PaintControl(
            hwnd, (w->style & ES_READONLY) || !w->Enabled() ? WM_CTLCOLORSTATIC : WM_CTLCOLOREDIT,
            PaintEdit);
        return 0;
    case WM_SETTEXT: {
        // Setting the text puts the caret at its start and sends EN_CHANGE.
        DefWindowProcW(hwnd, msg, wParam, lParam);
        EditState &e = StateOf(*w);
        e.caret = e.anchor = e.scroll = 0;
        Changed(*w);
        NotifyParent(hwnd, EN_CHANGE);
        return TRUE;
    }
    case EM_SETSEL: {
        // (0, -1) selects everything; a start of -1 removes the selection.
        EditState &e = StateOf(*w);
        size_t size = w->text.size();
        auto clamp = [size](WPARAM v) {
            return INT_PTR(v) < 0 ? size : std::min<size_t>(size_t(v), size);
        };
        if (INT_PTR(wParam) == -1) {
            e.anchor = e.caret;
        } else {
            e.anchor = clamp(wParam);
            e.caret = clamp(WPARAM(lParam));
        }
        ScrollToCaret(*w);
        Changed(*w);
        return 0;
    }
    case EM_GETSEL: {
        EditState &e = StateOf(*w);
        DWORD lo = DWORD(SelMin(e)), hi = DWORD(SelMax(e));
        if (auto *start = reinterpret_cast<DWORD *>(wParam))
            *start = lo;
        if (auto *end = reinterpret_cast<DWORD *>(lParam))
            *end = hi;
        return hi > 0xFFFF ? -1 : MAKELONG(lo, hi);
    }
    case EM_LIMITTEXT:
        StateOf(*w).limit = wParam ? size_t(wParam) : SIZE_MAX;
        return 0;
    case EM_GETLIMITTEXT:
        return LRESULT(std::min<size_t>(StateOf(*w).limit, 0x7FFFFFFE));
    default:
        return DefWindowProcW(hwnd, msg, wParam, lParam);
    }
}

namespace {

// An unfocused field's cells are underlined. The focused field shows its text
// in normal video and the cells past the text in reverse video, so that the
// focus is plain to see and a typed character only turns one reverse cell into
// a plain one: text carries no attribute the terminal must be told again for
// each key. The selection is in reverse video.
void PaintEdit(const Window &w, Canvas &canvas) {
    const EditState *e = static_cast<const EditState *>(w.control.get());
    if (!e)
        return;
    bool focused = GetFocus() == w.handle;
    RECT r = ScreenRect(w);
    const uint8_t text = focused ? kAttrNormal : kAttrUnderline;
    const uint8_t rest = focused ? kAttrReverse : kAttrUnderline;
    int width = r.right - r.left;
    canvas.Fill(RECT{r.left, r.top, r.right, r.top + 1}, U' ', rest);
    std::u16string_view t = w.text;
    size_t lo = SelMin(*e), hi = SelMax(*e);
    size_t i = e->scroll;
    for (int col = 0; i < t.size() && col < width; i = NextPoint(t, i), ++col) {
        bool selected = focused && i >= lo && i < hi;
        canvas.Put(r.left + col, r.top, PointAt(t, i), selected ? uint8_t(kAttrReverse) : text);
    }
}

} // namespace

const WindowClass kEditClass{.name = "EDIT", .ordinal = kEditOrdinal, .proc = EditProc};

} // namespace win32
