// Private state of the window system, shared by the window manager, the
// message queue, the controls, the dialog manager and the compositor.
//
// Units: screen coordinates are character cells. GetWindowRect,
// SetWindowPos, GetSystemMetrics(SM_CXSCREEN) and mouse positions all speak
// cells; dialog units become cells only through the mapping in dlu_layout.cpp.
#pragma once

#include <windows.h>

#include "dialog_template.h"
#include "display/display.h"

#include <deque>
#include <unordered_map>
#include <memory>
#include <string>
#include <vector>

namespace win32 {

enum class WindowKind { kDesktop, kDialog, kButton, kEdit, kStatic, kComboBox };

// Per-control data kept by a control's own window procedure.
struct ControlState {
    virtual ~ControlState() = default;
};

struct Window {
    HWND handle = nullptr;
    WindowKind kind = WindowKind::kDialog;
    WNDPROC proc = nullptr;
    DWORD style = 0;
    DWORD exStyle = 0;
    int id = 0;
    HWND parent = nullptr; // null for top-level windows
    HWND owner = nullptr;  // top-level windows only
    std::vector<HWND> children;
    std::u16string text;
    RECT rect{}; // cells: relative to the parent's client area, or to the screen
    LONG_PTR userData = 0;
    LONG_PTR dialogSlots[3] = {}; // DWLP_MSGRESULT, DWLP_DLGPROC, DWLP_USER
    HICON bigIcon = nullptr;
    HICON smallIcon = nullptr;
    bool destroying = false;
    // Top-level windows remember their focus, as Win32 dialogs save it when
    // they lose activation; keys go to the focus of the active window.
    HWND focus = nullptr;
    // Dialogs.
    bool dialogEnded = false;
    INT_PTR dialogResult = 0;
    int defaultId = 0; // DM_SETDEFID
    std::unique_ptr<ControlState> control;

    bool IsTopLevel() const { return parent == nullptr && kind != WindowKind::kDesktop; }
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
    char16_t character = 0; // what TranslateMessage makes of a WM_KEYDOWN
};

struct WindowSystem {
    std::unordered_map<HWND, std::unique_ptr<Window>> windows;
    std::vector<HWND> zOrder; // top-level windows, bottom to top
    HWND desktop = nullptr;
    HWND active = nullptr;
    std::deque<MSG> posted;
    std::deque<InputMessage> input;
    bool quitPosted = false;
    int quitCode = 0;
    bool dirty = true;
    bool shiftDown = false;      // between the VK_SHIFT key's down and up messages
    HWND droppedCombo = nullptr; // the combo box whose list is open
    // The key message GetMessageW returned last and its character, which
    // TranslateMessage needs for VK_PACKET and letter keys.
    MSG lastKey{};
    char16_t lastKeyCharacter = 0;
    // GetKeyState's answers, by virtual key: 0x80 down, 0x01 toggled.
    uint8_t keyState[256] = {};
};

WindowSystem &System();
// Forgets every window, message and pending input; handles are never reused.
void ResetWindowSystem();

Window *FromHandle(HWND hwnd);
HWND CreateWindowInternal(WindowKind kind, WNDPROC proc, DWORD style, DWORD exStyle, int id,
                          HWND parent, const RECT &rect, std::u16string_view text);
void DestroyWindowInternal(HWND hwnd);
void ShowWindowInternal(HWND hwnd, bool show);
void EnableWindowInternal(HWND hwnd, bool enable);
HWND TopLevelOf(HWND hwnd);
bool IsDescendant(HWND ancestor, HWND hwnd);
// Recomputes the active window (the topmost visible top-level window) and
// moves the keyboard focus with it.
void UpdateActivation();
void Invalidate();
// A control's notification: WM_COMMAND (id, code) with its handle, to its parent.
void NotifyParent(HWND control, WORD code);

// Geometry in screen cells.
RECT ScreenRect(const Window &w);
POINT ClientOrigin(const Window &w);
// The client area of `w`, whose whole window covers `windowRect`: inside its
// frame and caption.
RECT ClientArea(const Window &w, const RECT &windowRect);

// ---- Window procedures of the predefined classes --------------------------
LRESULT CALLBACK ButtonProc(HWND, UINT, WPARAM, LPARAM);
LRESULT CALLBACK EditProc(HWND, UINT, WPARAM, LPARAM);
LRESULT CALLBACK StaticProc(HWND, UINT, WPARAM, LPARAM);
LRESULT CALLBACK ComboBoxProc(HWND, UINT, WPARAM, LPARAM);
LRESULT CALLBACK DialogProc(HWND, UINT, WPARAM, LPARAM);

// The drop-down list of a combo box, which its edit part opens and closes.
bool ComboIsDropped(HWND combo);
void ComboCloseUp(HWND combo);

// ---- Dialogs ------------------------------------------------------------
// Creates a dialog and its controls from a parsed template, runs it modally
// and returns its result; the message box uses it too.
INT_PTR RunDialog(const DialogTemplate &dialogTemplate, HWND owner, DLGPROC proc, LPARAM param);

// ---- Drawing ----------------------------------------------------------------
// A frame with a clip rectangle, in screen cells.
class Canvas {
public:
    Canvas(Frame &frame, RECT clip);
    // Draws one code point; control characters become visible pictures.
    void Put(int col, int row, char32_t ch, uint8_t attr);
    // Draws UTF-16 text from `col`, at most maxCells cells; returns the cells used.
    int Text(int col, int row, std::u16string_view text, int maxCells, uint8_t attr);
    void Fill(const RECT &r, char32_t ch, uint8_t attr);
    void SetCaret(int col, int row);
    const RECT &Clip() const { return clip_; }

private:
    Frame &frame_;
    RECT clip_;
};

void PaintButton(const Window &w, Canvas &canvas, RECT screen, bool focused);
void PaintEdit(const Window &w, Canvas &canvas, RECT screen, bool focused);
void PaintStatic(const Window &w, Canvas &canvas, RECT screen);
void PaintComboBox(const Window &w, Canvas &canvas, RECT screen);
// The drop-down list of an open combo box, drawn above the other controls.
void PaintComboList(const Window &w, Canvas &canvas, RECT screen);

// Composes the whole frame and presents it when something changed.
void ComposeIfDirty();
// The topmost visible top-level window under a screen cell, or null.
HWND TopLevelAtCell(int col, int row);
// The deepest enabled, visible control of `topLevel` under a screen cell
// that takes the mouse, else `topLevel` itself.
HWND ControlAtCell(const Window &topLevel, int col, int row);

// What a click on a window's non-client area does.
enum class CaptionHit { kNone, kOkButton, kCloseBox, kFrame };
CaptionHit HitCaption(const Window &w, int col, int row);

} // namespace win32
