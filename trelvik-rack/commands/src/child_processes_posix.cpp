#include "child_processes.h"

#include <cerrno>
#include <csignal>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char **environ;

namespace rack_tool {

namespace {

// The children start after the arguments named a link of their own; a
// program's name looked up in PATH could since name another.
constexpr const char *kThisProgram = "/proc/self/exe";

} // namespace

ChildProcesses::~ChildProcesses() {
    for (intptr_t child : running_)
        while (waitpid(static_cast<pid_t>(child), nullptr, 0) < 0 && errno == EINTR) {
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
    running_.push_back(child);
    return true;
}

bool ChildProcesses::ended(intptr_t child) {
    const pid_t waited = waitpid(static_cast<pid_t>(child), nullptr, WNOHANG);
    return waited == static_cast<pid_t>(child) || (waited < 0 && errno == ECHILD);
}

void ChildProcesses::passOn(int signal) {
    for (intptr_t child : running_)
        kill(static_cast<pid_t>(child), signal);
}

} // namespace rack_tool
