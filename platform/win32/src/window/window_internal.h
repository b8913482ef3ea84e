// Private state of the window system, shared by the window manager, the
// message queue, the controls, the dialog manager and painting.
//
// Units: screen coordinates are character cells. GetWindowRect,
// SetWindowPos, GetSystemMetrics(SM_CXSCREEN) and mouse positions all speak
// cells; dialog units become cells only through the mapping in dlu_layout.cpp.
#pragma once

#include <windows.h>

#include "win32/dialog_template.h"
#include "console/console.h"

#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <vector>

namespace win32 {

// Windows paint into the console's cells and take its input events.
using namespace console;

// A window class: the procedure its windows start with and what the window
// system asks of the class, never of a control by name, as user32 keeps a
// class descriptor (procedure, style, extra bytes, background brush) for
// each of its controls. Each control's file defines its class; the classes a
// dialog template may name are registered in window_classes.cpp.
struct WindowClass {
    const char *name; // as CreateWindow and a dialog template name it, in capitals
    WORD ordinal = 0; // its PredefinedClassOrdinal in a dialog template, 0 when none
    WNDPROC proc = nullptr;
    // How its drawn extent is decided (drawn_extent.cpp): its rectangle, its
    // rectangle with brackets beside (a push button), or the free cells to
    // its right as well (a label, which may reach over another label).
    enum class Extent : uint8_t { kRect, kBrackets, kFreeCells };
    Extent extent = Extent::kRect;
    // What the template's text does to its height: one row for each line.
    bool heightFromTextLines = false;
    // Its template height takes in a drop-down list below (a combo box).
    bool dropsList = false;
    // The mouse passes through it (HTTRANSPARENT).
    bool mouseTransparent = false;
    // Alt and its mnemonic: clicks it (a button), or moves the focus to the
    // next control that takes it (a label without SS_NOPREFIX).
    enum class Mnemonic : uint8_t { kNone, kClicks, kFocusesNext };
    Mnemonic mnemonic = Mnemonic::kNone;
    // Its style says BS_DEFPUSHBUTTON, which DM_GETDEFID looks for.
    bool buttonStyles = false;
    // Its child edit control is its edit part (a combo box), which asks it.
    bool hasEditPart = false;
    // A background brush (COLOR_WINDOW), which DefWindowProc's WM_ERASEBKGND
    // fills the client area with; without one, erasing draws nothing.
    bool backgroundBrush = false;
    // Never the active window, though above it (a drop-down list).
    bool neverActive = false;
    // The dialog class: its extra window bytes hold the dialog slots, and
    // its controls' extents are laid out together.
    bool dialog = false;
    // The desktop: the screen, which top-level windows lie on.
    bool desktop = false;
};

extern const WindowClass kButtonClass;
extern const WindowClass kEditClass;
extern const WindowClass kStaticClass;
extern const WindowClass kComboBoxClass;
extern const WindowClass kComboListClass;
extern const WindowClass kDialogClass;
extern const WindowClass kDesktopClass;
// A registered class by a dialog template's ordinal or name; null when none.
const WindowClass *FindWindowClass(const NameOrOrdinal &cls);

// Per-control data kept by a control's own window procedure.
struct ControlState {
    virtual ~ControlState() = default;
};

struct Window {
    HWND handle = nullptr;
    const WindowClass *cls = &kDialogClass;
    WNDPROC proc = nullptr;
    DWORD style = 0;
    DWORD exStyle = 0;
    int id = 0;
    HWND parent = nullptr; // null for top-level windows
    HWND owner = nullptr;  // top-level windows only
    std::vector<HWND> children;
    std::u16string text;
    RECT rect{}; // cells: relative to the parent's client area, or to the screen
    // The cells the window draws, in the same coordinates: its rectangle, or
    // what the dialog's layout gave it beside (a label's free cells to the
    // right, a button's brackets). See drawn_extent.cpp.
    RECT extent{};
    // What must be painted again, in client coordinates; empty when valid.
    // One bounding rectangle stands for Win32's region: two small parts
    // invalidated far apart have everything between them painted too.
    RECT update{};
    bool updateErase = false;  // BeginPaint sends WM_ERASEBKGND first
    bool updateBorder = false; // BeginPaint sends WM_NCPAINT first (top-level windows)
    LONG_PTR userData = 0;
    LONG_PTR dialogSlots[3] = {}; // DWLP_MSGRESULT, DWLP_DLGPROC, DWLP_USER
    HICON bigIcon = nullptr;
    HICON smallIcon = nullptr;
    bool destroying = false;
    // Top-level windows: placed in the middle of the screen (margins equal
    // within a cell) and not moved elsewhere since; such a window is centred
    // again when the screen changes size.
    bool centred = false;
    // Top-level windows remember their focus, as Win32 dialogs save it when
    // they lose activation; keys go to the focus of the active window.
    HWND focus = nullptr;
    // Dialogs.
    bool dialogEnded = false;
    INT_PTR dialogResult = 0;
    int defaultId = 0; // DM_SETDEFID
    std::unique_ptr<ControlState> control;

    bool IsTopLevel() const { return parent == nullptr && !cls->desktop; }
    bool Visible() const { return (style & WS_VISIBLE) != 0; }
    // As on Win32, a window is disabled exactly when its style has WS_DISABLED.
    bool Enabled() const { return (style & WS_DISABLED) == 0; }
    int Width() const { return rect.right - rect.left; }
    int Height() const { return rect.bottom - rect.top; }
};

// Input taken from the display and turned into messages, waiting behind the
// posted messages as Win32's input queue waits behind its posted queue.
struct InputMessage {
    MSG msg{};
    bool toFocus = false;   // hwnd is the focus at the time it is retrieved
    char16_t character = 0; // a VK_PACKET key-down's character
};

// The caret: one for the whole system, owned by the window that created it.
struct Caret {
    HWND owner = nullptr;
    POINT pos{};    // client coordinates of the owner
    int hidden = 1; // ShowCaret and HideCaret count; shown at 0
};

struct WindowSystem {
    // By handle number (HandleNumber): a handle is looked up several times
    // for each message, and handles are never reused, so a table indexed by
    // it finds a window in a few instructions. Null once destroyed.
    std::vector<std::unique_ptr<Window>> windows;
    std::vector<HWND> zOrder; // top-level windows, bottom to top
    HWND desktop = nullptr;
    HWND active = nullptr;
    HWND capture = nullptr; // the window that has the mouse (SetCapture)
    std::deque<MSG> posted;
    std::deque<InputMessage> input;
    bool quitPosted = false;
    int quitCode = 0;
    int windowsToPaint = 0; // windows with an update region or a border to draw
    // WindowToPaint's last answer, while every window before it in painting
    // order still has nothing to paint: the next search starts there. Null
    // once a window is given something to paint or the windows change.
    HWND paintSearchFrom = nullptr;
    // What is on the screen, painted window by window; presented when a
    // window has painted since the last time.
    Frame screen;
    bool screenPainted = false;
    Caret caret;
    // The character of the VK_PACKET key GetMessageW returned last, which
    // TranslateMessage turns into WM_CHAR; Win32 keeps it per thread too.
    char16_t packetCharacter = 0;
    // GetKeyState's answers, by virtual key: 0x80 down, 0x01 toggled.
    uint8_t keyState[256] = {};
};

// The one window system, made with its desktop at the first call.
WindowSystem &MakeSystem();
inline WindowSystem &System() {
    static WindowSystem &system = MakeSystem();
    return system;
}
// The next WindowToPaint looks at every window: one has been created,
// destroyed, shown, hidden or restyled, or moved in the z-order.
inline void RestartPaintSearch() {
    System().paintSearchFrom = nullptr;
}
// Forgets every window, message and pending input; handles are never reused.
void ResetWindowSystem();

// Handles are numbers from kHandleBase in steps of kHandleStep.
inline constexpr uintptr_t kHandleBase = 0x10000;
inline constexpr uintptr_t kHandleStep = 4;

// The place of a handle's window in WindowSystem::windows; SIZE_MAX for a
// value that is no handle.
inline size_t HandleNumber(HWND h) {
    uintptr_t v = reinterpret_cast<uintptr_t>(h);
    if (v <= kHandleBase || (v - kHandleBase) % kHandleStep != 0)
        return SIZE_MAX;
    return size_t((v - kHandleBase) / kHandleStep - 1);
}

// Null for a handle that names no window (any more). Inline: it is called
// several times for every message.
inline Window *FromHandle(HWND hwnd) {
    WindowSystem &s = System();
    size_t n = HandleNumber(hwnd);
    return n < s.windows.size() ? s.windows[n].get() : nullptr;
}
HWND CreateWindowInternal(const WindowClass &cls, DWORD style, DWORD exStyle, int id, HWND parent,
                          const RECT &rect, std::u16string_view text);
void DestroyWindowInternal(HWND hwnd);
void ShowWindowInternal(HWND hwnd, bool show);
void EnableWindowInternal(HWND hwnd, bool enable);
HWND TopLevelOf(HWND hwnd);
bool IsDescendant(HWND ancestor, HWND hwnd);
// Recomputes the active window (the topmost visible top-level window) and
// moves the keyboard focus with it.
void UpdateActivation();
// WM_CTLCOLORMSGBOX .. WM_CTLCOLORSTATIC: a control asking for its colours.
inline bool IsCtlColorMessage(UINT msg) {
    return msg >= WM_CTLCOLORMSGBOX && msg <= WM_CTLCOLORSTATIC;
}

// Moves a top-level window to the top of the z-order.
void BringToTop(HWND hwnd);
// Whether the window and all its ancestors are visible.
bool IsShown(const Window &w);
// A control's notification: WM_COMMAND (id, code) with its handle, to its parent.
void NotifyParent(HWND control, WORD code);

// Whether a top-level window's rectangle lies in the middle of the screen:
// its margins left and right, and above and below, differ by at most a cell
// (centring rounds either way).
bool IsCentredOnScreen(const RECT &r);

// Geometry in screen cells.
RECT ScreenRect(const Window &w);
POINT ClientOrigin(const Window &w);
// The client area of `w`, whose whole window covers `windowRect`: inside its
// border and caption.
RECT ClientArea(const Window &w, const RECT &windowRect);

// ---- Window procedures of the predefined classes --------------------------
LRESULT CALLBACK ButtonProc(HWND, UINT, WPARAM, LPARAM);
LRESULT CALLBACK EditProc(HWND, UINT, WPARAM, LPARAM);
LRESULT CALLBACK StaticProc(HWND, UINT, WPARAM, LPARAM);
LRESULT CALLBACK ComboBoxProc(HWND, UINT, WPARAM, LPARAM);
LRESULT CALLBACK DialogProc(HWND, UINT, WPARAM, LPARAM);

// ---- Dialogs ------------------------------------------------------------
// Creates a dialog and its controls from a parsed template, runs it modally
// and returns its result; the message box uses it too.
INT_PTR RunDialog(const DialogTemplate &dialogTemplate, HWND owner, DLGPROC proc, LPARAM param);

// ---- Painting (paint.cpp) --------------------------------------------------
// A device context's drawing surface: the screen, clipped to a rectangle of
// screen cells and kept off the top-level windows above the one it paints.
class Canvas {
public:
    Canvas(Frame &screen, RECT clip, std::vector<RECT> covered);
    // Draws one code point; control characters become visible pictures.
    void Put(int col, int row, char32_t ch, uint8_t attr);
    // Draws UTF-16 text from `col`, at most maxCells cells; returns the cells used.
    int Text(int col, int row, std::u16string_view text, int maxCells, uint8_t attr);
    void Fill(const RECT &r, char32_t ch, uint8_t attr);
    const RECT &Clip() const { return clip_; }

private:
    bool Visible(int col, int row) const;

    Frame &screen_;
    RECT clip_;
    std::vector<RECT> covered_;
};

// The canvas of a device context from BeginPaint.
Canvas &CanvasOf(HDC dc);
// The canvas of a top-level window's border: its cells outside the client area.
Canvas BorderCanvas(const Window &w);
// The window's whole rectangle on the screen, and the cells it draws.
RECT ScreenExtent(const Window &w);
// Adds a rectangle of screen cells to the update regions of the windows that
// lie under it, below `above` in the z-order (all of them when null): after
// a window is hidden, moved or destroyed, what it covered is painted again.
void InvalidateScreenArea(const RECT &area, HWND above);
// Everything, after the screen has changed size.
void InvalidateEverything();
// The next window for WM_PAINT: parents before children, bottom of the
// z-order first. Null when nothing needs painting.
HWND WindowToPaint();
// When only its border needs drawing, draws it (WM_NCPAINT) and says so;
// otherwise the window is sent WM_PAINT.
bool DrawBorderOnly(HWND hwnd);
// Hands the screen to the display when a window has painted since the
// last time, with the caret where its owner put it.
void PresentIfPainted();
// Whether the screen is smaller than a visible top-level window; then it
// shows only a line saying so (too_small_notice.cpp), and keys and clicks,
// which would go to windows out of sight, are dropped.
bool ScreenTooSmall();
// `screen`, or that line when the screen is too small.
const Frame &ScreenOrTooSmallNotice(const Frame &screen);
// Paints every window that needs it, at once, and presents (for reading the
// screen back outside a message loop).
void PaintAllNow();
// A top-level window's border and caption are drawn again (WM_NCPAINT).
void InvalidateBorder(Window &w);
// Forgets a window's paint bookkeeping as it goes.
void ForgetUpdate(Window &w);

// A control's WM_PAINT, as Win32's controls paint: BeginPaint, its parent
// asked for the colours with `ctlColor` (WM_CTLCOLORBTN, ...), `paint`
// drawing the control on the canvas, EndPaint.
void PaintControl(HWND hwnd, UINT ctlColor, void (*paint)(const Window &, Canvas &));

// The caret of edit controls.
void CreateCaretFor(HWND owner);
void DestroyCaretOf(HWND owner);
void SetCaretAt(HWND owner, int x, int y);

// Drawn extents (drawn_extent.cpp): decided when a dialog is laid out.
void LayOutDrawnExtents(HWND parent);

// ---- Non-client area (nonclient.cpp) ----------------------------------------
// DefWindowProc's WM_NCPAINT: the border and caption of a top-level window.
void PaintBorder(const Window &w);
// The topmost visible top-level window under a screen cell, or null.
HWND TopLevelAtCell(int col, int row);
// The deepest enabled, visible control of `topLevel` under a screen cell
// that takes the mouse, else `topLevel` itself.
HWND ControlAtCell(const Window &topLevel, int col, int row);

// What a click on a window's non-client area does.
enum class CaptionHit { kNone, kOkButton, kCloseBox, kBorder };
CaptionHit HitCaption(const Window &w, int col, int row);

} // namespace win32
