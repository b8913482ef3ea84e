#include "console/terminal_session.h"

#include "console/terminal_check.h"
#include "console/terminal_restore.h"

#include <clocale>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <unistd.h>

#if defined(__SANITIZE_ADDRESS__)
#define TRELVIK_LEAK_CHECKED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define TRELVIK_LEAK_CHECKED 1
#endif
#endif

#ifdef TRELVIK_LEAK_CHECKED
// Curses keeps, unreachable, the start of the screen it was making when the
// terminal's description cannot be read; the program then says why and ends.
extern "C" const char *__lsan_default_suppressions() {
    return "leak:new_prescr\n";
}
// The refusal stays the one line it is.
extern "C" const char *__lsan_default_options() {
    return "print_suppressions=0";
}
#endif

namespace console::terminal {

std::unique_ptr<TerminalDisplay> TakeTerminal(std::string *error) {
    std::setlocale(LC_CTYPE, "");

    sigset_t winch;
    sigemptyset(&winch);
    sigaddset(&winch, SIGWINCH);
    sigprocmask(SIG_BLOCK, &winch, nullptr);

    // The display reads the terminal's description as it opens; only when
    // it cannot open is the description read again, to say why.
    if (std::string why = WhyNoTerminalDevice(); !why.empty()) {
        *error = why;
        return nullptr;
    }
    if (!Arm(STDIN_FILENO, STDOUT_FILENO)) {
        std::string why = WhyNoTerminal();
        *error = why.empty() ? "cannot read the terminal's modes" : why;
        return nullptr;
    }
    std::unique_ptr<TerminalDisplay> display = TerminalDisplay::Open(std::getenv("TERM"), error);
    if (!display) {
        Disarm();
        if (std::string why = WhyNoTerminal(); !why.empty())
            *error = why;
    }
    return display;
}

void GiveTerminalBack() {
    Disarm();
    std::fflush(stdout);
    RaisePendingSignal();
}

} // namespace console::terminal
