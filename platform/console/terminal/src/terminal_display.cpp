#include "console/terminal_display.h"

#include "console/terminal_restore.h"
#include "console/terminfo_description.h"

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
#include <tuple>
#include <unistd.h>
#include <utility>

namespace console {

namespace {

// Input read in one go; a paste longer than this is decoded in steps, each
// step's events handed out before the next is read.
constexpr int kReadBatch = 4096;
// A lone Escape is told from the start of a key's sequence by this wait:
// a terminal sends a sequence in one write.
constexpr int kEscapeDelayMs = 25;

constexpr char kMouseOff[] = "\033[?1006l\033[?1002l\033[?1000l";

using terminfo::Description;
using terminfo::Parameterized;

// A terminfo string, or `fallback` when the terminal's entry has none.
const char *Capability(const char *value, const char *fallback) {
    return value != nullptr ? value : fallback;
}

// A string capability as it is sent; empty where the entry has none.
std::string Sent(const Description &d, terminfo::StringCap cap) {
    return d.Padded(d.String(cap));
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

// What the frame writer sends, from the terminal's entry; a terminal without
// cursor addressing was refused before the screen started.
TerminalStrings StringsOfTerminal(const Description &d) {
    TerminalStrings t;
    t.clear = d.Padded(Capability(d.String(terminfo::kClearScreen), "\033[H\033[J"));
    const char *cup = Capability(d.String(terminfo::kCursorAddress), "\033[%i%p1%d;%p2%dH");
    t.move = [&d, cup](int row, int col) { return d.Padded(Parameterized(cup, row, col)); };
    // Nearly every terminal moves the cursor as ANSI terminals do; its
    // moves are then written by the frame writer, without interpreting the
    // capability for each one.
    t.ansiMoves = d.Padded(Parameterized(cup, 0, 0)) == "\033[1;1H" &&
                  d.Padded(Parameterized(cup, 11, 33)) == "\033[12;34H";
    const char *sgr = Capability(d.String(terminfo::kSetAttributes), nullptr);
    std::string off = d.Padded(Capability(d.String(terminfo::kExitAttributeMode), "\033[m"));
    std::string reverse = Sent(d, terminfo::kEnterReverseMode),
                bold = Sent(d, terminfo::kEnterBoldMode),
                underline = Sent(d, terminfo::kEnterUnderlineMode),
                dim = Sent(d, terminfo::kEnterDimMode);
    t.attrs = [=, &d](uint8_t attr) {
        bool rev = attr & kAttrReverse, bd = attr & kAttrBold, ul = attr & kAttrUnderline,
             dm = attr & kAttrDim;
        if (sgr != nullptr)
            return d.Padded(Parameterized(sgr, 0, int(ul), int(rev), 0, int(dm), int(bd), 0, 0, 0));
        return off + (rev ? reverse : "") + (bd ? bold : "") + (ul ? underline : "") +
               (dm ? dim : "");
    };
    t.showCursor = Sent(d, terminfo::kCursorNormal);
    t.hideCursor = Sent(d, terminfo::kCursorInvisible);
    t.lastCellScrolls = d.Flag(terminfo::kAutoRightMargin) && !d.Flag(terminfo::kEatNewlineGlitch);
    t.enterLineDrawing = Sent(d, terminfo::kEnterAltCharsetMode);
    t.exitLineDrawing = Sent(d, terminfo::kExitAltCharsetMode);
    const char *acsc = Capability(d.String(terminfo::kAcsChars), nullptr);
    bool canDrawLines = acsc != nullptr && !t.enterLineDrawing.empty();
    t.lineDrawing = [acsc, canDrawLines](char32_t ch) -> std::pair<char, bool> {
        char byte = canDrawLines ? LineDrawingByte(acsc, ch) : 0;
        return byte ? std::pair<char, bool>{byte, true}
                    : std::pair<char, bool>{AsciiLine(ch), false};
    };
    return t;
}

// The terminal's size as it says it is now, else as its entry says.
KeyDecoder::Size TerminalSize(const Description &d) {
    winsize size{};
    if (ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_col > 0 && size.ws_row > 0)
        return KeyDecoder::Size{size.ws_col, size.ws_row};
    int cols = d.Number(terminfo::kColumns), rows = d.Number(terminfo::kLines);
    return KeyDecoder::Size{cols > 0 ? cols : 80, rows > 0 ? rows : 24};
}

bool TerminalSpeaksUtf8() {
    const char *codeset = nl_langinfo(CODESET);
    return codeset != nullptr && std::strcmp(codeset, "UTF-8") == 0;
}

InputEvent QuitEvent() {
    return InputEvent{};
}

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

// A resize is taken only while the input wait waits (SIGWINCH is blocked
// elsewhere), so that it cannot slip in between a read and the wait.
volatile sig_atomic_t resized = 0;
void OnResize(int) {
    resized = 1;
}

// The modes a full-screen program runs in: each key handed over as it is
// typed (the terminal's interrupt keys keep their meaning, and end the
// program through the signal handlers), nothing echoed, Enter read as
// carriage return and a line feed written as itself, eight-bit input, no
// flush of typed-ahead input on an interrupt. Ctrl-S and Ctrl-Q are keys,
// not flow control: output stopped by a Ctrl-S would block the next redraw,
// and the program with it.
termios ProgramModes(termios modes) {
    modes.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO | ECHONL);
    modes.c_lflag |= ISIG | NOFLSH;
    modes.c_iflag &= ~static_cast<tcflag_t>(ICRNL | INLCR | IGNCR | ISTRIP | IXON);
    modes.c_oflag &= ~static_cast<tcflag_t>(ONLCR);
    modes.c_cflag = (modes.c_cflag & ~static_cast<tcflag_t>(CSIZE)) | CS8;
    modes.c_cc[VMIN] = 1;
    modes.c_cc[VTIME] = 0;
    return modes;
}

// Mouse reporting of button 1, in the form the terminal's entry names: its
// XM string, else the SGR form for a terminal whose mouse key says it sends
// that, else the X10 form; none where the entry names no mouse key.
std::pair<std::string, std::string> MouseReporting(const Description &d) {
    if (const char *xm = Capability(d.Extended("XM"), nullptr))
        return {d.Padded(Parameterized(xm, 1)), d.Padded(Parameterized(xm, 0))};
    const char *kmous = Capability(d.String(terminfo::kKeyMouse), nullptr);
    if (kmous == nullptr)
        return {};
    if (std::strncmp(kmous, "\033[<", 3) == 0)
        return {"\033[?1006;1000h", "\033[?1006;1000l"};
    return {"\033[?1000h", "\033[?1000l"};
}

} // namespace

std::unique_ptr<TerminalDisplay> TerminalDisplay::Open(const char *term, std::string *error) {
    auto description = std::make_unique<Description>();
    int status = 0;
    if (!description->Read(term, &status)) {
        *error = std::string("cannot start the screen for terminal type '") + term + "'";
        return nullptr;
    }
    // A terminal that cannot place the cursor is refused before anything is
    // written to it.
    if (description->String(terminfo::kCursorAddress) == nullptr) {
        *error = std::string("terminal type '") + term + "' cannot place the cursor";
        return nullptr;
    }
    termios shellModes{};
    if (::tcgetattr(STDIN_FILENO, &shellModes) != 0) {
        *error = "cannot read the terminal's modes";
        return nullptr;
    }
    std::unique_ptr<TerminalDisplay> display(
        new TerminalDisplay(std::move(description), shellModes));
    struct sigaction current {};
    if (::sigaction(SIGWINCH, nullptr, &current) == 0 && current.sa_handler == SIG_DFL) {
        struct sigaction action {};
        action.sa_handler = OnResize;
        sigemptyset(&action.sa_mask);
        ::sigaction(SIGWINCH, &action, nullptr);
    }
    display->Enter();
    return display;
}

TerminalDisplay::TerminalDisplay(std::unique_ptr<Description> description,
                                 const termios &shellModes)
    : description_(std::move(description)), shellModes_(shellModes),
      programModes_(ProgramModes(shellModes)),
      decoder_([d = description_.get()] { return TerminalSize(*d); }, TerminalSpeaksUtf8()),
      writer_(StringsOfTerminal(*description_)), size_(TerminalSize(*description_)) {
    const Description &d = *description_;
    std::tie(mouseOn_, mouseOff_) = MouseReporting(d);
    // Bracketed paste: the terminal wraps pasted text in ESC [ 200 ~ and
    // ESC [ 201 ~.
    pasteOn_ = Capability(d.Extended("BE"), "\033[?2004h");
    pasteOff_ = Capability(d.Extended("BD"), "\033[?2004l");

    // What a fatal signal writes: attributes off, cursor shown, keypad,
    // mouse and paste reporting off, the alternate screen left.
    std::string reset = Sent(d, terminfo::kExitAttributeMode) + Sent(d, terminfo::kCursorNormal) +
                        Sent(d, terminfo::kKeypadLocal);
    if (d.String(terminfo::kKeyMouse) != nullptr)
        reset += kMouseOff;
    reset += pasteOff_ + Sent(d, terminfo::kExitCaMode);
    terminal::SetResetSequence(reset);
}

void TerminalDisplay::Enter() {
    const Description &d = *description_;
    ::tcsetattr(STDIN_FILENO, TCSANOW, &programModes_);
    // The screen's start as a full-screen program's: the alternate screen,
    // scrolling over the whole screen, attributes, insert mode and keypad
    // mode off, wrapping at the margin on, eight-bit input, and the
    // line-drawing set made ready where the terminal needs that (enacs).
    std::string start = Sent(d, terminfo::kEnterCaMode);
    if (const char *csr = Capability(d.String(terminfo::kChangeScrollRegion), nullptr))
        start += d.Padded(Parameterized(csr, 0, size_.rows - 1));
    start += Sent(d, terminfo::kExitAttributeMode) + Sent(d, terminfo::kExitInsertMode) +
             Sent(d, terminfo::kEnterAmMode) + Sent(d, terminfo::kKeypadLocal) +
             Sent(d, terminfo::kMetaOn) + Sent(d, terminfo::kEnaAcs);
    WriteToTerminal(start + mouseOn_ + pasteOn_);
}

void TerminalDisplay::Leave() {
    const Description &d = *description_;
    // Paste and mouse reporting off, attributes off, the cursor shown, and
    // at the screen's last line as the alternate screen is left.
    WriteToTerminal(pasteOff_ + mouseOff_);
    ResetCursorAndAttributes();
    WriteToTerminal(d.Padded(Parameterized(d.String(terminfo::kCursorAddress), size_.rows - 1, 0)) +
                    Sent(d, terminfo::kExitCaMode) + Sent(d, terminfo::kKeypadLocal));
    ::tcsetattr(STDIN_FILENO, TCSANOW, &shellModes_);
}

TerminalDisplay::~TerminalDisplay() {
    // A terminal without an alternate screen is left blank.
    WriteToTerminal(Sent(*description_, terminfo::kClearScreen));
    Leave();
    struct sigaction current {};
    if (::sigaction(SIGWINCH, nullptr, &current) == 0 && current.sa_handler == OnResize)
        ::signal(SIGWINCH, SIG_DFL);
}

int TerminalDisplay::Cols() const {
    return size_.cols;
}

int TerminalDisplay::Rows() const {
    return size_.rows;
}

void TerminalDisplay::Present(const Frame &frame) {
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

void TerminalDisplay::ResetCursorAndAttributes() {
    const Description &d = *description_;
    // What the frames changed: the attributes and the cursor's visibility.
    WriteToTerminal(d.Padded(Capability(d.String(terminfo::kExitAttributeMode), "\033[m")) +
                    Sent(d, terminfo::kCursorNormal));
    writer_.Forget();
}

void TerminalDisplay::Redraw() {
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

void TerminalDisplay::ReadAvailable() {
    pollfd fd = {STDIN_FILENO, POLLIN, 0};
    if (poll(&fd, 1, 0) <= 0)
        return;
    if (!(fd.revents & POLLIN)) {
        // The terminal has gone.
        if (fd.revents & (POLLHUP | POLLERR | POLLNVAL))
            inputEnded_ = true;
        return;
    }
    uint8_t bytes[kReadBatch];
    ssize_t n = ::read(STDIN_FILENO, bytes, sizeof bytes);
    if (n == 0 || (n < 0 && errno != EINTR && errno != EAGAIN))
        inputEnded_ = true;
    for (ssize_t i = 0; i < n; ++i)
        decoder_.Byte(bytes[i], &pending_);
}

void TerminalDisplay::Suspend() {
    Leave();
    terminal::StopUntilContinued();
    // Continued: the modes and the screen set up again, and the frame drawn
    // again whole; the size may have changed meanwhile.
    size_ = TerminalSize(*description_);
    Enter();
    Redraw();
    decoder_.Resized(&pending_);
}

InputEvent TerminalDisplay::WaitEventFor(int timeoutMs) {
    using Clock = std::chrono::steady_clock;
    Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        if (terminal::TakeSuspendRequest())
            Suspend();
        if (resized) {
            resized = 0;
            size_ = TerminalSize(*description_);
            decoder_.Resized(&pending_);
        }
        if (!pending_.empty()) {
            InputEvent event = std::move(pending_.front());
            pending_.pop_front();
            return event;
        }
        if (terminal::PendingSignal() != 0 || inputEnded_)
            return QuitEvent();
        ReadAvailable();
        if (!pending_.empty() || inputEnded_)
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

bool TerminalDisplay::InputPending() {
    if (!pending_.empty() || terminal::PendingSignal() != 0)
        return true;
    pollfd fd = {STDIN_FILENO, POLLIN, 0};
    if (poll(&fd, 1, 0) <= 0 || !(fd.revents & POLLIN))
        return false;
    ReadAvailable();
    return !pending_.empty();
}

} // namespace console
