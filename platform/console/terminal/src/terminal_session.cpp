#include "console/terminal_session.h"

#include "console/terminal_check.h"
#include "console/terminal_restore.h"

#include <clocale>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <unistd.h>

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
