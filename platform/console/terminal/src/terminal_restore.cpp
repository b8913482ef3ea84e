#include "console/terminal_restore.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

namespace console::terminal {

namespace {

// A fault in the program itself: the loops cannot be trusted to unwind.
constexpr int kFatal[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT, SIGTRAP, SIGSYS};
// Signals whose default action is not to end the process (or that cannot be
// caught); every other one, real-time signals included, is caught.
constexpr int kNotEnding[] = {SIGKILL, SIGSTOP, SIGCHLD, SIGCONT, SIGTSTP,
                              SIGTTIN, SIGTTOU, SIGURG,  SIGWINCH};

// Each signal's kind, looked up by its number as the handlers are set.
enum SignalKind : unsigned char { kEnding, kFatalSignal, kNotEndingSignal };
struct SignalKinds {
    SignalKind of[NSIG];
};
constexpr SignalKinds kKinds = [] {
    SignalKinds kinds{};
    for (int sig : kFatal)
        kinds.of[sig] = kFatalSignal;
    for (int sig : kNotEnding)
        kinds.of[sig] = kNotEndingSignal;
    return kinds;
}();

bool IsFatal(int sig) {
    return kKinds.of[sig] == kFatalSignal;
}

bool EndsTheProcess(int sig) {
    return kKinds.of[sig] != kNotEndingSignal;
}

// Everything the handlers read is prepared beforehand, in static storage.
struct State {
    volatile sig_atomic_t armed = 0;
    volatile sig_atomic_t pendingSignal = 0;
    int ttyFd = -1;
    int outFd = -1;
    int wakeRead = -1;
    int wakeWrite = -1;
    termios savedModes{};
    volatile sig_atomic_t suspendRequested = 0;
    bool ours[NSIG] = {}; // the signals whose handler is ours
    char reset[512] = {};
    volatile sig_atomic_t resetLength = 0;
};
State state;

// A stack of its own for the fatal handler, so a stack overflow is restored too.
alignas(16) char alternateStack[64 * 1024];

void WriteAll(int fd, const char *data, size_t length) {
    while (length > 0) {
        ssize_t written = ::write(fd, data, length);
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0)
            return;
        data += written;
        length -= size_t(written);
    }
}

// Async-signal-safe: write(2) and tcsetattr only.
void RestoreNow() {
    if (!state.armed)
        return;
    state.armed = 0;
    WriteAll(state.outFd, state.reset, size_t(state.resetLength));
    ::tcsetattr(state.ttyFd, TCSANOW, &state.savedModes);
}

// The signal's default action: death for most, a stop for SIGTSTP.
void RaiseWithDefaultAction(int sig) {
    ::signal(sig, SIG_DFL);
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, sig);
    ::sigprocmask(SIG_UNBLOCK, &set, nullptr);
    ::raise(sig);
}

void OnFatal(int sig) {
    int saved = errno;
    RestoreNow();
    RaiseWithDefaultAction(sig);
    errno = saved;
}

void OnTerminating(int sig) {
    int saved = errno;
    if (state.pendingSignal != 0) {
        // Asked twice: the loops have not unwound, so end here.
        RestoreNow();
        RaiseWithDefaultAction(sig);
    }
    state.pendingSignal = sig;
    char byte = 1;
    [[maybe_unused]] ssize_t ignored = ::write(state.wakeWrite, &byte, 1);
    errno = saved;
}

void OnSuspend(int) {
    int saved = errno;
    state.suspendRequested = 1;
    char byte = 1;
    [[maybe_unused]] ssize_t ignored = ::write(state.wakeWrite, &byte, 1);
    errno = saved;
}

void RestoreAtExit() {
    RestoreNow();
}

void Install(int sig, void (*handler)(int), int flags) {
    struct sigaction action {};
    action.sa_handler = handler;
    action.sa_flags = flags;
    sigemptyset(&action.sa_mask);
    ::sigaction(sig, &action, nullptr);
}

} // namespace

bool Arm(int ttyFd, int outFd) {
    if (::tcgetattr(ttyFd, &state.savedModes) != 0)
        return false;
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC | O_NONBLOCK) != 0)
        return false;
    state.ttyFd = ttyFd;
    state.outFd = outFd;
    state.wakeRead = fds[0];
    state.wakeWrite = fds[1];
    state.pendingSignal = 0;
    state.armed = 1;

    stack_t stack{};
    stack.ss_sp = alternateStack;
    stack.ss_size = sizeof alternateStack;
    ::sigaltstack(&stack, nullptr);
    for (int sig = 1; sig < NSIG; ++sig) {
        state.ours[sig] = false;
        if (!EndsTheProcess(sig) && sig != SIGTSTP)
            continue;
        // A signal ignored when the program started (nohup, a background
        // job's SIGINT) stays ignored.
        struct sigaction current; // filled by sigaction, read only when it succeeds
        if (::sigaction(sig, nullptr, &current) != 0 || current.sa_handler == SIG_IGN)
            continue;
        if (sig == SIGTSTP)
            Install(sig, OnSuspend, SA_RESTART);
        else if (IsFatal(sig))
            Install(sig, OnFatal, SA_ONSTACK | SA_RESETHAND | SA_NODEFER);
        else
            Install(sig, OnTerminating, 0);
        state.ours[sig] = true;
    }
    static bool atExitRegistered = false;
    if (!atExitRegistered)
        atExitRegistered = std::atexit(RestoreAtExit) == 0;
    return true;
}

void SetResetSequence(std::string_view bytes) {
    size_t length = bytes.size() < sizeof state.reset ? bytes.size() : sizeof state.reset;
    state.resetLength = 0;
    std::memcpy(state.reset, bytes.data(), length);
    state.resetLength = sig_atomic_t(length);
}

int WakeFd() {
    return state.wakeRead;
}

int PendingSignal() {
    return state.pendingSignal;
}

bool TakeSuspendRequest() {
    if (!state.suspendRequested)
        return false;
    state.suspendRequested = 0;
    // The wake-up byte is taken too, so that the wait waits again; one left
    // by a terminating signal makes no difference, since that is pending.
    char bytes[64];
    while (::read(state.wakeRead, bytes, sizeof bytes) > 0) {
    }
    return true;
}

void StopUntilContinued() {
    // The default action, which stops the process where it stands; a
    // process group without a shell to continue it is not stopped.
    RaiseWithDefaultAction(SIGTSTP);
    Install(SIGTSTP, OnSuspend, SA_RESTART);
}

void Disarm() {
    for (int sig = 1; sig < NSIG; ++sig)
        if (state.ours[sig])
            ::signal(sig, SIG_DFL);
    if (state.armed)
        ::tcsetattr(state.ttyFd, TCSANOW, &state.savedModes);
    state.armed = 0;
}

void RaisePendingSignal() {
    if (int sig = state.pendingSignal)
        RaiseWithDefaultAction(sig);
}

} // namespace console::terminal
