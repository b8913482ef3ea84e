#include "child_processes.h"

#include "noted_signals.h"

#include <cerrno>
#include <csignal>
#include <poll.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

extern char **environ;

namespace rack_tool {

namespace {

// The children start after the arguments named a link of their own; a
// program's name looked up in PATH could since name another.
constexpr const char *kThisProgram = "/proc/self/exe";
// How often the children are looked at when the system cannot say when
// one ended.
constexpr int kLookEveryMilliseconds = 20;

// A descriptor readable once the child ended, close-on-exec; -1 where the
// kernel has none. The child is not waited for yet, so the pid is still
// its own.
int endWatchOf(pid_t child) {
#ifdef SYS_pidfd_open
    return static_cast<int>(syscall(SYS_pidfd_open, child, 0));
#else
    (void)child;
    return -1;
#endif
}

} // namespace

ChildProcesses::~ChildProcesses() {
    for (const Child &child : running_) {
        while (waitpid(static_cast<pid_t>(child.process), nullptr, 0) < 0 && errno == EINTR) {
        }
        if (child.endWatch >= 0)
            close(child.endWatch);
    }
}

bool ChildProcesses::start(const std::vector<std::string> &arguments) {
    std::vector<char *> words{const_cast<char *>("trelvik-rack")};
    for (const std::string &argument : arguments)
        words.push_back(const_cast<char *>(argument.c_str()));
    words.push_back(nullptr);
    pid_t child = 0;
    if (posix_spawn(&child, kThisProgram, nullptr, nullptr, words.data(), environ) != 0)
        return false;
    running_.push_back({child, endWatchOf(child)});
    return true;
}

bool ChildProcesses::ended(const Child &child) {
    const pid_t pid = static_cast<pid_t>(child.process), waited = waitpid(pid, nullptr, WNOHANG);
    if (waited != pid && !(waited < 0 && errno == ECHILD))
        return false;
    if (child.endWatch >= 0)
        close(child.endWatch);
    return true;
}

void ChildProcesses::waitForAnEnd(bool listenForSignals) {
    std::vector<pollfd> looks;
    bool everyEndWatched = true;
    for (const Child &child : running_) {
        everyEndWatched = everyEndWatched && child.endWatch >= 0;
        if (child.endWatch >= 0)
            looks.push_back({child.endWatch, POLLIN, 0});
    }
    const int wake = signalWakeDescriptor();
    if (listenForSignals && wake >= 0)
        looks.push_back({wake, POLLIN, 0});
    const bool signalsHeard = !listenForSignals || wake >= 0;
    // An interrupted poll returns to the caller, which looks again.
    poll(looks.data(), looks.size(), everyEndWatched && signalsHeard ? -1 : kLookEveryMilliseconds);
}

void ChildProcesses::passOn(int signal) {
    for (const Child &child : running_)
        kill(static_cast<pid_t>(child.process), signal);
}

} // namespace rack_tool
