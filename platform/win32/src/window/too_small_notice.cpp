// A screen smaller than its windows: rather than a dialog cut off with no
// word, one centred line says the size they need and the size there is,
// until the terminal is large enough. The windows go on painting the screen
// as usual underneath; only what is presented differs.
#include "window/window_internal.h"

#include <algorithm>
#include <string>

namespace win32 {

namespace {

// The cells the visible top-level windows need: the widest and the tallest.
POINT NeededSize() {
    POINT needed{0, 0};
    for (HWND h : System().zOrder) {
        const Window *w = FromHandle(h);
        if (!w || !w->Visible() || w->destroying)
            continue;
        needed.x = std::max<LONG>(needed.x, w->Width());
        needed.y = std::max<LONG>(needed.y, w->Height());
    }
    return needed;
}

std::string Size(LONG cols, LONG rows, const char *by) {
    return std::to_string(cols) + by + std::to_string(rows);
}

bool TooSmall(int cols, int rows) {
    POINT needed = NeededSize();
    return needed.x > cols || needed.y > rows;
}

} // namespace

bool ScreenTooSmall() {
    const DisplayOutput &output = CurrentOutput();
    return TooSmall(output.Cols(), output.Rows());
}

const Frame &ScreenOrTooSmallNotice(const Frame &screen) {
    if (!TooSmall(screen.cols, screen.rows))
        return screen;
    static Frame notice;
    notice.Resize(screen.cols, screen.rows);
    POINT needed = NeededSize();
    // The longest wording that fits; the shortest holds the program's dialog
    // on a terminal 20 cells wide.
    const std::string needs = Size(needed.x, needed.y, "x"),
                      has = Size(screen.cols, screen.rows, "x");
    std::string line = "The dialog needs " + Size(needed.x, needed.y, " x ") +
                       " cells; the terminal has " + Size(screen.cols, screen.rows, " x ") + ".";
    if (int(line.size()) > screen.cols)
        line = "Needs " + needs + ", has " + has;
    if (int(line.size()) > screen.cols)
        line = "Needs " + needs + " (" + has + ")";
    int length = std::min<int>(int(line.size()), screen.cols);
    int left = (screen.cols - length) / 2, row = screen.rows / 2;
    for (int i = 0; i < length; ++i)
        notice.At(left + i, row).ch = char32_t(line[size_t(i)]);
    return notice;
}

} // namespace win32
