// The signals a technician ends a command with (Ctrl-C, SIGTERM, SIGHUP),
// taken as a request to stop rather than as the end of the process: the
// handler only notes them, and the points where a command waits (a line of
// input, a pause) unwind with Interrupted, so that what the command moved
// is put back in ordinary code before the process ends.
#pragma once

#include <chrono>
#include <functional>
#include <optional>
#include <string>

namespace rack_tool {

// Thrown at a waiting point once a signal came.
struct Interrupted {
    int signal;
};

// Runs `command` with the signals noted; when it unwinds with Interrupted
// (its restore guards having put back what it moved), ends the process
// with status 128 + the signal.
int runInterruptible(const std::function<int()> &command);

// The signal that came since runInterruptible began, or 0.
int interruptingSignal();
// "SIGINT", "SIGTERM", "SIGHUP".
std::string signalName(int signal);

// Throws Interrupted when a signal came.
void stopIfInterrupted();

// One line of standard input without its line end; nothing at the end of
// the input. Throws Interrupted when a signal comes while it waits.
std::optional<std::string> readInputLine();

// Waits for `duration`; throws Interrupted when a signal comes first.
void pauseFor(std::chrono::milliseconds duration);

} // namespace rack_tool
