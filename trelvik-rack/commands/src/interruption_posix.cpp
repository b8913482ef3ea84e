// The signals noted through a self-pipe: the handler sets a flag and
// writes one byte, which every waiting point polls beside what it waits
// for, so that a signal coming just before the wait is not missed.
#include "interruption.h"
#include "noted_signals.h"

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <iterator>
#include <poll.h>
#include <unistd.h>
#include <utility>

namespace rack_tool {

namespace {

constexpr int kSignals[] = {SIGINT, SIGTERM, SIGHUP};

volatile sig_atomic_t noted = 0;
int wakeRead = -1, wakeWrite = -1;
// Asked before a hang-up, after which a terminal no longer says it is one.
bool inputIsTerminal = false;

void note(int signal) {
    const int saved = errno;
    if (!noted)
        noted = signal;
    if (wakeWrite >= 0) {
        const char byte = 1;
        [[maybe_unused]] ssize_t written = write(wakeWrite, &byte, 1);
    }
    errno = saved;
}

struct sigaction before[std::size(kSignals)];
struct sigaction pipeBefore;

// Standard input is read here, not through stdio, so that a wait for it
// can be a poll beside the pipe; what was read past a line waits here.
std::string pending;
bool inputEnded = false;

// Waits until `fd` can be read or the time runs out (negative: no limit);
// false when it ran out.
bool waitFor(int fd, int milliseconds) {
    for (;;) {
        stopIfInterrupted();
        pollfd looks[2] = {{wakeRead, POLLIN, 0}, {fd, POLLIN, 0}};
        const int ready = poll(looks, fd < 0 ? 1 : 2, milliseconds);
        stopIfInterrupted();
        if (ready < 0 && errno == EINTR)
            continue;
        // A terminal that hung up (closed) sends SIGHUP, which may come
        // after its reads already end: the hang-up is that signal.
        if (ready > 0 && fd >= 0 && (looks[1].revents & POLLHUP) && fd == STDIN_FILENO &&
            inputIsTerminal) {
            if (!noted)
                noted = SIGHUP;
            stopIfInterrupted();
        }
        return ready > 0 && fd >= 0 && looks[1].revents != 0;
    }
}

} // namespace

void beginNotingSignals() {
    inputIsTerminal = isatty(STDIN_FILENO) != 0;
    int ends[2];
    if (pipe2(ends, O_CLOEXEC | O_NONBLOCK) == 0) {
        wakeRead = ends[0];
        wakeWrite = ends[1];
    }
    noted = 0;
    struct sigaction action {};
    action.sa_handler = note;
    sigemptyset(&action.sa_mask);
    // The module library's own reads and writes carry on; the waits here
    // poll the pipe.
    action.sa_flags = SA_RESTART;
    for (size_t i = 0; i < std::size(kSignals); ++i)
        sigaction(kSignals[i], &action, &before[i]);
    // A reader of the output that went (Ctrl-C ends the whole pipeline)
    // must not end the command before it put back what it moved.
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    sigaction(SIGPIPE, &ignore, &pipeBefore);
}

void endNotingSignals() {
    for (size_t i = 0; i < std::size(kSignals); ++i)
        sigaction(kSignals[i], &before[i], nullptr);
    sigaction(SIGPIPE, &pipeBefore, nullptr);
    close(wakeRead);
    close(wakeWrite);
    wakeRead = wakeWrite = -1;
}

int signalWakeDescriptor() {
    return wakeRead;
}

int interruptingSignal() {
    return noted;
}

std::optional<std::string> readInputLine() {
    return readInputLine(std::chrono::milliseconds(-1), {});
}

std::optional<std::string> readInputLine(std::chrono::milliseconds every,
                                         const std::function<void()> &meanwhile) {
    for (;;) {
        if (size_t end = pending.find('\n'); end != std::string::npos) {
            std::string line = pending.substr(0, end);
            pending.erase(0, end + 1);
            return line;
        }
        if (inputEnded) {
            if (pending.empty())
                return std::nullopt;
            return std::exchange(pending, {});
        }
        if (!meanwhile)
            waitFor(STDIN_FILENO, -1);
        else
            while (!waitFor(STDIN_FILENO, static_cast<int>(every.count())))
                meanwhile();
        char block[4096];
        const ssize_t got = read(STDIN_FILENO, block, sizeof block);
        if (got > 0)
            pending.append(block, static_cast<size_t>(got));
        else if (got == 0 || (errno != EINTR && errno != EAGAIN))
            inputEnded = true;
    }
}

void pauseFor(std::chrono::milliseconds duration) {
    waitFor(-1, static_cast<int>(duration.count()));
}

} // namespace rack_tool
