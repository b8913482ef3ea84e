#include "terminal/ncurses_display.h"

#include "terminal/curses_wide.h"
#include "terminal/terminal_restore.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <langinfo.h>
#include <poll.h>
#include <unistd.h>
// Last: it defines terminfo names as macros.
#include <term.h>

namespace win32 {

namespace {

// Input taken from curses in one go; a paste longer than this is decoded in
// steps, each step's events handed out before the next is read.
constexpr int kReadBatch = 4096;
// A lone Escape is told from the start of a key's sequence by this wait:
// a terminal sends a sequence in one write.
constexpr int kEscapeDelayMs = 25;

// On every update curses compares the blank rows at the bottom of the screen,
// cell by cell, with the screen's last cell, to see whether clearing to the
// end of the screen would be cheaper; it does so only when that last cell is
// a blank it can clear with. Drawn dim (a blank looks the same), it is not,
// and a key press costs only the cells it changed.
constexpr attr_t kLastCellAttr = A_DIM;

constexpr char kMouseOff[] = "\033[?1006l\033[?1002l\033[?1000l";

// A terminfo string, or `fallback` when the terminal's entry has none.
const char *Capability(const char *name, const char *fallback) {
    char *value = tigetstr(name);
    if (value == nullptr || value == reinterpret_cast<char *>(-1))
        return fallback;
    return value;
}

std::string *tputsTarget = nullptr;
int AppendToTarget(int ch) {
    tputsTarget->push_back(char(ch));
    return ch;
}
void AppendCapability(std::string *out, const char *name) {
    const char *value = Capability(name, nullptr);
    if (value == nullptr)
        return;
    tputsTarget = out;
    tputs(value, 1, AppendToTarget);
    tputsTarget = nullptr;
}

attr_t CursesAttrs(uint8_t attr) {
    attr_t out = A_NORMAL;
    if (attr & kAttrReverse)
        out |= A_REVERSE;
    if (attr & kAttrBold)
        out |= A_BOLD;
    if (attr & kAttrUnderline)
        out |= A_UNDERLINE;
    if (attr & kAttrDim)
        out |= A_DIM;
    return out;
}

bool TerminalSpeaksUtf8() {
    const char *codeset = nl_langinfo(CODESET);
    return codeset != nullptr && std::strcmp(codeset, "UTF-8") == 0;
}

// The terminal's own line drawing (curses' ACS set) for a box-drawing
// character, where the locale cannot show the character itself.
const cchar_t *LineDrawing(char32_t ch) {
    switch (ch) {
    case U'─':
        return WACS_HLINE;
    case U'│':
        return WACS_VLINE;
    case U'┌':
        return WACS_ULCORNER;
    case U'┐':
        return WACS_URCORNER;
    case U'└':
        return WACS_LLCORNER;
    case U'┘':
        return WACS_LRCORNER;
    case U'├':
        return WACS_LTEE;
    case U'┤':
        return WACS_RTEE;
    case U'┬':
        return WACS_TTEE;
    case U'┴':
        return WACS_BTEE;
    default:
        return WACS_PLUS;
    }
}

InputEvent QuitEvent() {
    return InputEvent{};
}

// Modes curses knows nothing of are set by writing to the terminal directly,
// at a point where curses has nothing of its own waiting to be written.
void WriteToTerminal(const std::string &bytes) {
    size_t done = 0;
    while (done < bytes.size()) {
        ssize_t written = ::write(STDOUT_FILENO, bytes.data() + done, bytes.size() - done);
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0)
            return;
        done += size_t(written);
    }
}

} // namespace

std::unique_ptr<NcursesDisplay> NcursesDisplay::Open(const char *term, std::string *error) {
    SCREEN *screen = newterm(term, stdout, stdin);
    if (screen == nullptr) {
        *error = std::string("cannot start the screen for terminal type '") + term + "'";
        return nullptr;
    }
    WINDOW *input = newwin(1, 1, 0, 0);
    if (input == nullptr) {
        endwin();
        delscreen(screen);
        *error = "cannot start the screen: out of memory";
        return nullptr;
    }
    std::unique_ptr<NcursesDisplay> display(new NcursesDisplay(screen, input));
    display->SetUpModes();
    return display;
}

NcursesDisplay::NcursesDisplay(SCREEN *screen, WINDOW *input)
    : screen_(screen), input_(input), decoder_(
                                          [] {
                                              return KeyDecoder::Size{COLS, LINES};
                                          },
                                          TerminalSpeaksUtf8()) {}

void NcursesDisplay::SetUpModes() {
    // cbreak, not raw: the terminal's interrupt keys keep their meaning, and
    // end the program through the signal handlers.
    cbreak();
    noecho();
    nonl();
    intrflush(stdscr, FALSE);
    // Curses hands every byte over as it comes: the decoder reads the
    // terminal's sequences itself, whole, known to terminfo or not.
    keypad(input_, FALSE);
    meta(input_, TRUE);
    nodelay(input_, TRUE);
    untouchwin(input_);
    leaveok(stdscr, TRUE);

    // Curses turns the terminal's mouse reporting on (and off again at the
    // end) in the form its terminfo entry names; the decoder reads them all.
    mousemask(BUTTON1_CLICKED | BUTTON1_PRESSED | BUTTON1_RELEASED, nullptr);

    // Bracketed paste: the terminal wraps pasted text in ESC [ 200 ~ and
    // ESC [ 201 ~.
    pasteOn_ = Capability("BE", "\033[?2004h");
    pasteOff_ = Capability("BD", "\033[?2004l");
    WriteToTerminal(pasteOn_);

    // What a fatal signal writes, as curses would on leaving: attributes
    // off, cursor shown, keypad, mouse and paste reporting off, the
    // alternate screen left.
    std::string reset;
    AppendCapability(&reset, "sgr0");
    AppendCapability(&reset, "cnorm");
    AppendCapability(&reset, "rmkx");
    if (Capability("kmous", nullptr) != nullptr)
        reset += kMouseOff;
    reset += pasteOff_;
    AppendCapability(&reset, "rmcup");
    terminal::SetResetSequence(reset);
}

NcursesDisplay::~NcursesDisplay() {
    mousemask(0, nullptr);
    curs_set(1);
    doupdate();
    WriteToTerminal(pasteOff_);
    delwin(input_);
    endwin();
    delscreen(screen_);
}

int NcursesDisplay::Cols() const {
    return COLS;
}

int NcursesDisplay::Rows() const {
    return LINES;
}

void NcursesDisplay::SetCursorVisible(bool visible) {
    if (cursorVisible_ == int(visible))
        return;
    cursorVisible_ = int(visible);
    curs_set(visible ? 1 : 0);
    leaveok(stdscr, visible ? FALSE : TRUE);
}

void NcursesDisplay::Present(const Frame &frame) {
    bool redrawn = frame.cols != shown_.Glyphs().cols || frame.rows != shown_.Glyphs().rows;
    if (redrawn)
        clearok(curscr, TRUE); // after a resize the terminal's contents are unknown
    const GlyphGrid &glyphs = shown_.Glyphs();
    std::vector<cchar_t> line;
    for (const Run &run : shown_.Update(frame)) {
        if (run.row >= LINES || run.col >= COLS)
            continue;
        line.clear();
        for (int c = run.col; c < run.col + run.count; ++c) {
            const Glyph &glyph = glyphs.At(c, run.row);
            if (glyph.covered)
                continue;
            wchar_t text[CCHARW_MAX + 1] = {wchar_t(glyph.ch), L'\0'};
            cchar_t cell;
            attr_t attrs = CursesAttrs(glyph.attr);
            if (glyph.ch == U' ' && c == COLS - 1 && run.row == LINES - 1)
                attrs |= kLastCellAttr;
            if (glyph.lineDrawing) {
                attr_t acs = 0;
                short pair = 0;
                getcchar(LineDrawing(glyph.ch), text, &acs, &pair, nullptr);
                attrs |= acs;
            }
            setcchar(&cell, text, attrs, 0, nullptr);
            line.push_back(cell);
        }
        mvwadd_wchnstr(stdscr, run.row, run.col, line.data(), int(line.size()));
    }

    bool caret = frame.caretCol >= 0 && frame.caretRow >= 0 && frame.caretCol < COLS &&
                 frame.caretRow < LINES;
    SetCursorVisible(caret);
    if (caret)
        wmove(stdscr, frame.caretRow, frame.caretCol);
    wnoutrefresh(stdscr);
    doupdate();
    // Curses indexes the lines of the screen on its first update after a
    // redraw (to find scrolled lines); done now, it does not delay the next key.
    if (redrawn)
        doupdate();
}

void NcursesDisplay::ReadAvailable() {
    for (int i = 0; i < kReadBatch; ++i) {
        int ch = wgetch(input_);
        if (ch == ERR)
            return;
        if (ch == KEY_RESIZE)
            decoder_.Resized(&pending_);
        else if (ch >= 0 && ch <= 0xFF)
            decoder_.Byte(uint8_t(ch), &pending_);
    }
}

void NcursesDisplay::Suspend() {
    // Given back as on leaving: paste reporting off, then curses' end (mouse
    // reporting off, the alternate screen left, the modes put back).
    WriteToTerminal(pasteOff_);
    endwin();
    terminal::StopUntilContinued();
    // Continued: curses sets its modes again at its next update, which
    // draws the whole screen anew; the size may have changed meanwhile.
    WriteToTerminal(pasteOn_);
    mousemask(BUTTON1_CLICKED | BUTTON1_PRESSED | BUTTON1_RELEASED, nullptr);
    clearok(curscr, TRUE);
    doupdate();
    decoder_.Resized(&pending_);
}

InputEvent NcursesDisplay::WaitEvent() {
    return WaitEventFor(-1);
}

InputEvent NcursesDisplay::WaitEventFor(int timeoutMs) {
    using Clock = std::chrono::steady_clock;
    Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        if (terminal::TakeSuspendRequest())
            Suspend();
        if (!pending_.empty()) {
            InputEvent event = std::move(pending_.front());
            pending_.pop_front();
            return event;
        }
        if (terminal::PendingSignal() != 0 || inputEnded_)
            return QuitEvent();
        ReadAvailable();
        if (!pending_.empty())
            continue;

        // Wait for input or a signal. SIGWINCH is let through only here, so
        // that a resize cannot slip in between the read and the wait.
        sigset_t waitMask;
        sigprocmask(SIG_SETMASK, nullptr, &waitMask);
        sigdelset(&waitMask, SIGWINCH);
        pollfd fds[2] = {{STDIN_FILENO, POLLIN, 0}, {terminal::WakeFd(), POLLIN, 0}};
        // Part of a sequence is held: the rest comes at once or not at all.
        timespec escapeDelay = {0, kEscapeDelayMs * 1000000L};
        timespec left{};
        timespec *limit = nullptr;
        if (decoder_.Waiting()) {
            limit = &escapeDelay;
        } else if (timeoutMs >= 0) {
            auto remaining = std::chrono::duration_cast<std::chrono::nanoseconds>(
                std::max(deadline - Clock::now(), Clock::duration::zero()));
            left = {time_t(remaining.count() / 1000000000), long(remaining.count() % 1000000000)};
            limit = &left;
        }
        int ready = ppoll(fds, terminal::WakeFd() >= 0 ? 2 : 1, limit, &waitMask);
        if (ready == 0 && limit == &left) {
            InputEvent wake;
            wake.kind = InputEvent::kWake;
            return wake;
        }
        if (ready == 0)
            decoder_.Timeout(&pending_);
        if (ready < 0 && errno != EINTR)
            inputEnded_ = true;
        if (ready > 0 && (fds[0].revents & (POLLHUP | POLLERR | POLLNVAL))) {
            // The terminal has gone: take what is left, then end.
            ReadAvailable();
            inputEnded_ = true;
        }
    }
}

bool NcursesDisplay::InputPending() {
    if (!pending_.empty() || terminal::PendingSignal() != 0)
        return true;
    // Curses holds nothing unread once a read has come back empty, so the
    // terminal is all there is to ask.
    pollfd fd = {STDIN_FILENO, POLLIN, 0};
    if (poll(&fd, 1, 0) <= 0 || !(fd.revents & POLLIN))
        return false;
    ReadAvailable();
    return !pending_.empty();
}

} // namespace win32
