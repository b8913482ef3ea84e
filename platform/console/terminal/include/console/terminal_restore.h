// Giving the terminal back as it was, whatever ends the process. The orderly
// path (the display's destructor) is the usual one; this covers what it
// cannot: a terminating signal asks the input wait to end
// the modal loops, and a fatal signal writes the prepared reset bytes and the
// saved modes with async-signal-safe calls before the process dies of it.
#pragma once

#include <string_view>

namespace console::terminal {

// Saves the modes of the terminal on `ttyFd`, opens the wake-up pipe and
// installs the handlers: the signals of a fault in the program (SIGSEGV,
// SIGBUS, SIGFPE, SIGILL, SIGABRT, SIGTRAP, SIGSYS) restore the terminal and
// die of the signal; every other signal whose default action ends the process
// (SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGPIPE, SIGUSR1, SIGALRM, the real-time
// ones, ...) ends the run through the input wait; SIGTSTP asks the input wait
// to suspend; exit() restores the terminal too. Signals ignored when the
// program started stay ignored. Call it before the display opens. False when the
// modes cannot be read.
bool Arm(int ttyFd, int outFd);

// The bytes that undo what the screen set up (alternate screen, keypad mode,
// mouse and paste reporting, hidden cursor, attributes), written by the
// fatal-signal path. Kept up to a fixed size.
void SetResetSequence(std::string_view bytes);

// Readable once a terminating signal has come; for the input wait's poll.
int WakeFd();
// The terminating signal that came, or 0.
int PendingSignal();

// Whether SIGTSTP (Ctrl-Z) has come since the last call; it is taken.
bool TakeSuspendRequest();
// Stops the process as SIGTSTP's default action does, the terminal having
// been given back; returns once it is continued (SIGCONT, `fg`).
void StopUntilContinued();

// After the orderly restore: puts back the saved modes and takes the
// handlers down, so nothing more is written to the terminal.
void Disarm();

// Dies of the pending terminating signal with its default action, so that the
// parent sees how the process ended. Returns when there is none.
void RaisePendingSignal();

} // namespace console::terminal
