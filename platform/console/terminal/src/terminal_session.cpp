#include "console/terminal_session.h"

#include "console/terminal_restore.h"

#include <clocale>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <unistd.h>

namespace console::terminal {

std::unique_ptr<NcursesDisplay> TakeTerminal(std::string *error) {
    std::setlocale(LC_CTYPE, "");

    sigset_t winch;
    sigemptyset(&winch);
    sigaddset(&winch, SIGWINCH);
    sigprocmask(SIG_BLOCK, &winch, nullptr);

    if (!Arm(STDIN_FILENO, STDOUT_FILENO)) {
        *error = "cannot read the terminal's modes";
        return nullptr;
    }
    std::unique_ptr<NcursesDisplay> display = NcursesDisplay::Open(std::getenv("TERM"), error);
    if (!display)
        Disarm();
    return display;
}

void GiveTerminalBack() {
    Disarm();
    std::fflush(stdout);
    RaisePendingSignal();
}

} // namespace console::terminal
