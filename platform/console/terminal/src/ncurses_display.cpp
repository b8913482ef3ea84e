#include "console/ncurses_display.h"

#include "curses_wide.h"
#include "console/terminal_restore.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <langinfo.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>
// Last: it defines terminfo names as macros.
#include <term.h>

namespace console {

namespace {

// Input taken from curses in one go; a paste longer than this is decoded in
// steps, each step's events handed out before the next is read.
constexpr int kReadBatch = 4096;
// A lone Escape is told from the start of a key's sequence by this wait:
// a terminal sends a sequence in one write.
constexpr int kEscapeDelayMs = 25;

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

// The terminal's own line drawing for a box-drawing character, where the
// locale cannot show the character itself: the byte its alternate character
// set draws the line with (acsc maps the VT100 names to it), else ASCII.
char LineDrawingByte(const char *acsc, char32_t ch) {
    struct Line {
        char32_t ch;
        char vt100; // the line's name in the VT100 set
    };
    static const Line kLines[] = {
        {U'─', 'q'}, {U'│', 'x'}, {U'┌', 'l'}, {U'┐', 'k'}, {U'└', 'm'}, {U'┘', 'j'},
        {U'├', 't'}, {U'┤', 'u'}, {U'┬', 'w'}, {U'┴', 'v'}, {U'┼', 'n'},
    };
    for (const Line &line : kLines) {
        if (line.ch != ch)
            continue;
        for (const char *p = acsc; p && p[0] && p[1]; p += 2)
            if (p[0] == line.vt100)
                return p[1];
        return 0;
    }
    return 0;
}

char AsciiLine(char32_t ch) {
    return ch == U'─' ? '-' : ch == U'│' ? '|' : '+';
}

// A terminfo string as it is sent: its padding written out. Empty for none.
std::string Padded(const char *value) {
    std::string out;
    if (value == nullptr)
        return out;
    tputsTarget = &out;
    tputs(value, 1, AppendToTarget);
    tputsTarget = nullptr;
    return out;
}

// What the frame writer sends, from the terminal's entry; a terminal without
// cursor addressing was refused before the screen started.
TerminalStrings StringsOfTerminal() {
    TerminalStrings t;
    t.clear = Padded(Capability("clear", "\033[H\033[J"));
    const char *cup = Capability("cup", "\033[%i%p1%d;%p2%dH");
    t.move = [cup](int row, int col) { return Padded(tiparm(cup, row, col)); };
    // Nearly every terminal moves the cursor as ANSI terminals do; its
    // moves are then written by the frame writer, without interpreting the
    // capability for each one.
    t.ansiMoves =
        Padded(tiparm(cup, 0, 0)) == "\033[1;1H" && Padded(tiparm(cup, 11, 33)) == "\033[12;34H";
    const char *sgr = Capability("sgr", nullptr);
    std::string off = Padded(Capability("sgr0", "\033[m"));
    std::string reverse = Padded(Capability("rev", nullptr)),
                bold = Padded(Capability("bold", nullptr)),
                underline = Padded(Capability("smul", nullptr)),
                dim = Padded(Capability("dim", nullptr));
    t.attrs = [=](uint8_t attr) {
        bool rev = attr & kAttrReverse, bd = attr & kAttrBold, ul = attr & kAttrUnderline,
             dm = attr & kAttrDim;
        if (sgr != nullptr)
            return Padded(tiparm(sgr, 0, int(ul), int(rev), 0, int(dm), int(bd), 0, 0, 0));
        return off + (rev ? reverse : "") + (bd ? bold : "") + (ul ? underline : "") +
               (dm ? dim : "");
    };
    t.showCursor = Padded(Capability("cnorm", nullptr));
    t.hideCursor = Padded(Capability("civis", nullptr));
    t.lastCellScrolls = tigetflag("am") > 0 && tigetflag("xenl") <= 0;
    t.enterLineDrawing = Padded(Capability("smacs", nullptr));
    t.exitLineDrawing = Padded(Capability("rmacs", nullptr));
    const char *acsc = Capability("acsc", nullptr);
    bool canDrawLines = acsc != nullptr && !t.enterLineDrawing.empty();
    t.lineDrawing = [acsc, canDrawLines](char32_t ch) -> std::pair<char, bool> {
        char byte = canDrawLines ? LineDrawingByte(acsc, ch) : 0;
        return byte ? std::pair<char, bool>{byte, true}
                    : std::pair<char, bool>{AsciiLine(ch), false};
    };
    return t;
}

// An environment variable's value, with a leading '=' when it is set, so
// that an empty value is told from none.
std::string EnvironmentValue(const char *name) {
    const char *value = std::getenv(name);
    return value ? std::string("=") + value : std::string();
}

void RestoreEnvironment(const char *name, const std::string &saved) {
    if (saved.empty())
        unsetenv(name);
    else
        setenv(name, saved.c_str() + 1, 1);
}

// The terminal's size as it says it is now; curses' own idea of it is kept
// at one cell until the first resize.
KeyDecoder::Size TerminalSize() {
    winsize size{};
    if (ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_col > 0 && size.ws_row > 0)
        return KeyDecoder::Size{size.ws_col, size.ws_row};
    return KeyDecoder::Size{COLS, LINES};
}

bool TerminalSpeaksUtf8() {
    const char *codeset = nl_langinfo(CODESET);
    return codeset != nullptr && std::strcmp(codeset, "UTF-8") == 0;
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
    // Curses never draws here, yet it would keep three screen-sized buffers
    // of its own for drawing: told the screen is one cell while it starts,
    // it keeps three cells. It asks the terminal again after a resize.
    std::string savedLines = EnvironmentValue("LINES");
    std::string savedColumns = EnvironmentValue("COLUMNS");
    setenv("LINES", "1", 1);
    setenv("COLUMNS", "1", 1);
    SCREEN *screen = newterm(term, stdout, stdin);
    RestoreEnvironment("LINES", savedLines);
    RestoreEnvironment("COLUMNS", savedColumns);
    if (screen == nullptr) {
        *error = std::string("cannot start the screen for terminal type '") + term + "'";
        return nullptr;
    }
    // A terminal that cannot place the cursor is refused before anything is
    // written to it.
    if (Capability("cup", nullptr) == nullptr) {
        delscreen(screen);
        *error = std::string("terminal type '") + term + "' cannot place the cursor";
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
    : screen_(screen), input_(input), decoder_([] { return TerminalSize(); }, TerminalSpeaksUtf8()),
      writer_(StringsOfTerminal()), size_(TerminalSize()) {}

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
    // Ctrl-S and Ctrl-Q are keys, not flow control: output stopped by a
    // Ctrl-S would block the next redraw, and the program with it. Curses
    // keeps this as its program mode; the terminal gets its own modes back
    // at the end.
    termios modes{};
    if (::tcgetattr(STDIN_FILENO, &modes) == 0) {
        modes.c_iflag &= ~static_cast<tcflag_t>(IXON);
        ::tcsetattr(STDIN_FILENO, TCSANOW, &modes);
        def_prog_mode();
    }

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
    std::string reset = Padded(Capability("sgr0", nullptr)) + Padded(Capability("cnorm", nullptr)) +
                        Padded(Capability("rmkx", nullptr));
    if (Capability("kmous", nullptr) != nullptr)
        reset += kMouseOff;
    reset += pasteOff_ + Padded(Capability("rmcup", nullptr));
    terminal::SetResetSequence(reset);
}

NcursesDisplay::~NcursesDisplay() {
    mousemask(0, nullptr);
    ResetCursorAndAttributes();
    doupdate();
    WriteToTerminal(pasteOff_);
    delwin(input_);
    endwin();
    delscreen(screen_);
}

int NcursesDisplay::Cols() const {
    return size_.cols;
}

int NcursesDisplay::Rows() const {
    return size_.rows;
}

void NcursesDisplay::Present(const Frame &frame) {
    std::string out;
    // At the first frame and after a resize, what the terminal shows is not
    // known: it is cleared, and only what is not blank is drawn.
    if (frame.cols != shown_.Glyphs().cols || frame.rows != shown_.Glyphs().rows) {
        writer_.Clear(&out);
        shown_.Blank(frame.cols, frame.rows);
    }
    const std::vector<Run> &runs = shown_.Update(frame);
    writer_.Write(shown_.Glyphs(), runs, frame.caretCol, frame.caretRow, &out);
    caretCol_ = frame.caretCol;
    caretRow_ = frame.caretRow;
    WriteToTerminal(out);
}

void NcursesDisplay::ResetCursorAndAttributes() {
    // Curses does not draw the screen, so it would not put back on leaving
    // what the frames changed: the attributes and the cursor's visibility.
    WriteToTerminal(Padded(Capability("sgr0", "\033[m")) + Padded(Capability("cnorm", nullptr)));
    writer_.Forget();
}

void NcursesDisplay::Redraw() {
    Frame again;
    again.cols = shown_.Glyphs().cols;
    again.rows = shown_.Glyphs().rows;
    again.cells = shown_.Cells();
    again.caretCol = caretCol_;
    again.caretRow = caretRow_;
    shown_.Forget();
    writer_.Forget();
    Present(again);
}

void NcursesDisplay::ReadAvailable() {
    for (int i = 0; i < kReadBatch; ++i) {
        int ch = wgetch(input_);
        if (ch == ERR)
            return;
        if (ch == KEY_RESIZE) {
            // Curses has resized its windows and marked them changed; left
            // so, the next read would have curses draw its own (blank)
            // screen over the frame.
            untouchwin(input_);
            size_ = TerminalSize();
            decoder_.Resized(&pending_);
        } else if (ch >= 0 && ch <= 0xFF)
            decoder_.Byte(uint8_t(ch), &pending_);
    }
}

void NcursesDisplay::Suspend() {
    // Given back as on leaving: paste reporting off, then curses' end (mouse
    // reporting off, the alternate screen left, the modes put back).
    WriteToTerminal(pasteOff_);
    ResetCursorAndAttributes();
    endwin();
    terminal::StopUntilContinued();
    // Continued: curses sets its modes again at its next update, and the
    // frame is drawn again whole; the size may have changed meanwhile.
    WriteToTerminal(pasteOn_);
    mousemask(BUTTON1_CLICKED | BUTTON1_PRESSED | BUTTON1_RELEASED, nullptr);
    doupdate();
    untouchwin(input_);
    size_ = TerminalSize();
    Redraw();
    decoder_.Resized(&pending_);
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

} // namespace console
