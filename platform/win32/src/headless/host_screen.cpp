// The host calls for tests: the headless screen, its scripted input, and the
// screen read back as text.
#include "console/headless_display.h"
#include "window/window_internal.h"
#include "win32_host.h"

#include <unicode_utf8.h>

#include <cstdio>
#include <cstdlib>

namespace win32 {

namespace {
HeadlessDisplay *headless = nullptr;

HeadlessDisplay &Headless() {
    // Only while it is the display in use: another display may have replaced it.
    if (!headless || static_cast<DisplayOutput *>(headless) != &CurrentOutput()) {
        std::fputs("win32: the headless screen is not in use\n", stderr);
        std::abort();
    }
    return *headless;
}

} // namespace

} // namespace win32

namespace host {

using namespace win32;

void UseHeadlessScreen(int cols, int rows) {
    auto display = std::make_shared<HeadlessDisplay>(cols, rows);
    headless = display.get();
    SetConsole(display, display);
    ResetWindowSystem();
}

namespace {
InputEvent Event(InputEvent::Kind kind) {
    InputEvent e;
    e.kind = kind;
    return e;
}
} // namespace

void QueueKey(UINT vk, bool shift) {
    InputEvent e = Event(InputEvent::kKey);
    e.vk = vk;
    e.modifiers = shift ? kModShift : 0;
    Headless().Queue(std::move(e));
}

static_assert(unsigned(kShift) == kModShift && unsigned(kCtrl) == kModCtrl &&
              unsigned(kAlt) == kModAlt);

void QueueModifiedKey(UINT vk, unsigned modifiers) {
    InputEvent e = Event(InputEvent::kKey);
    e.vk = vk;
    e.modifiers = uint8_t(modifiers);
    Headless().Queue(std::move(e));
}

void QueueAltCharacter(char16_t ch) {
    InputEvent e = Event(InputEvent::kChar);
    e.ch = ch;
    e.modifiers = kModAlt;
    Headless().Queue(std::move(e));
}

void QueueText(std::u16string_view text) {
    for (char16_t ch : text) {
        InputEvent e = Event(InputEvent::kChar);
        e.ch = ch;
        Headless().Queue(std::move(e));
    }
}

void QueueClick(int col, int row) {
    InputEvent e = Event(InputEvent::kClick);
    e.col = col;
    e.row = row;
    Headless().Queue(std::move(e));
}

void QueueResize(int cols, int rows) {
    InputEvent e = Event(InputEvent::kResize);
    e.cols = cols;
    e.rows = rows;
    Headless().Queue(std::move(e));
}

void QueueCall(std::function<void()> step) {
    Headless().QueueCall(std::move(step));
}

bool ScriptExhausted() {
    return Headless().Exhausted();
}

std::vector<std::string> ScreenRows() {
    PaintAllNow();
    const Frame &f = Headless().Screen();
    std::vector<std::string> rows;
    for (int r = 0; r < f.rows; ++r) {
        std::string line;
        for (int c = 0; c < f.cols; ++c)
            unicode::AppendUtf8(line, f.At(c, r).ch);
        rows.push_back(std::move(line));
    }
    return rows;
}

std::string ScreenText() {
    std::string text;
    for (const std::string &row : ScreenRows()) {
        if (!text.empty())
            text += '\n';
        text += row;
    }
    return text;
}

CellRect WindowCells(HWND hwnd) {
    Window *w = FromHandle(hwnd);
    if (!w)
        return CellRect{0, 0, 0, 0};
    RECT r = ScreenRect(*w);
    return CellRect{int(r.left), int(r.top), int(r.right - r.left), int(r.bottom - r.top)};
}

} // namespace host
