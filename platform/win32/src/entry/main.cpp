// The process entry point of a program on the terminal window system: checks
// that there is a terminal, starts the screen on it, runs the program's
// WinMain and gives the terminal back as it was, however the run ends.
#include <windows.h>

#include "terminal/ncurses_display.h"
#include "terminal/terminal_restore.h"
#include "entry/terminal_check.h"

#include <clocale>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <unistd.h>

namespace {

constexpr int kNoTerminalStatus = 1;

const char *ProgramName(const char *argv0) {
    if (argv0 == nullptr || *argv0 == '\0')
        return "program";
    const char *slash = std::strrchr(argv0, '/');
    return slash != nullptr ? slash + 1 : argv0;
}

int Fail(const char *argv0, const std::string &why) {
    std::fprintf(stderr, "%s: %s\n", ProgramName(argv0), why.c_str());
    return kNoTerminalStatus;
}

} // namespace

int main(int argc, char **argv) {
    const char *argv0 = argc > 0 ? argv[0] : nullptr;
    std::string why = win32::WhyNoTerminal();
    if (!why.empty())
        return Fail(argv0, why);

    // Only the character type: numbers are read and printed the same
    // whatever the user's locale says about them.
    std::setlocale(LC_CTYPE, "");

    // Resizes are taken only while waiting for input (see the display).
    sigset_t winch;
    sigemptyset(&winch);
    sigaddset(&winch, SIGWINCH);
    sigprocmask(SIG_BLOCK, &winch, nullptr);

    if (!win32::terminal::Arm(STDIN_FILENO, STDOUT_FILENO))
        return Fail(argv0, "cannot read the terminal's modes");
    std::string error;
    std::shared_ptr<win32::NcursesDisplay> display =
        win32::NcursesDisplay::Open(std::getenv("TERM"), &error);
    if (!display) {
        win32::terminal::Disarm();
        return Fail(argv0, error);
    }
    // The console owns it from here on: both its output and its input.
    win32::SetConsole(display, display);
    display.reset();

    static WCHAR emptyCommandLine[] = {0};
    int result = WinMain(GetModuleHandleW(nullptr), nullptr, emptyCommandLine, SW_SHOW);

    win32::SetConsole(nullptr, nullptr); // curses gives the terminal back
    win32::terminal::Disarm();
    std::fflush(stdout);
    win32::terminal::RaisePendingSignal();
    return result;
}
