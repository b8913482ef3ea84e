#include "running_tool.h"

#include "test_support.h"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

namespace rack_test {

RunningTool::RunningTool(const std::string &stateHome, const std::string &configHome,
                         const std::vector<std::string> &argv)
    : errPath_(stateHome + "/running_tool.err") {
    int in[2], out[2];
    if (pipe2(in, O_CLOEXEC) != 0 || pipe2(out, O_CLOEXEC) != 0)
        std::abort();
    pid_ = fork();
    if (pid_ == 0) {
        int err = open(errPath_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        dup2(in[0], STDIN_FILENO);
        dup2(out[1], STDOUT_FILENO);
        dup2(err, STDERR_FILENO);
        setenv("XDG_STATE_HOME", stateHome.c_str(), 1);
        setenv("XDG_CONFIG_HOME", configHome.c_str(), 1);
        unsetenv("TRELVIK_LINK");
        unsetenv("TRELVIK_TRACE");
        std::vector<char *> args;
        for (const std::string &arg : argv)
            args.push_back(const_cast<char *>(arg.c_str()));
        args.push_back(nullptr);
        execv(args[0], args.data());
        _exit(127);
    }
    close(in[0]);
    close(out[1]);
    input_ = in[1];
    output_ = out[0];
}

RunningTool::~RunningTool() {
    if (pid_ > 0) {
        ::kill(pid_, SIGKILL);
        finish();
    }
    if (input_ >= 0)
        close(input_);
    if (output_ >= 0)
        close(output_);
}

bool RunningTool::readSome(int milliseconds) {
    pollfd look{output_, POLLIN, 0};
    int ready = poll(&look, 1, milliseconds);
    if (ready < 0 && errno == EINTR)
        return true;
    if (ready <= 0)
        return false;
    char block[4096];
    ssize_t got = read(output_, block, sizeof block);
    if (got <= 0)
        return false;
    out_.append(block, static_cast<size_t>(got));
    return true;
}

bool RunningTool::waitForOutput(const std::string &text) {
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (out_.find(text) == std::string::npos) {
        if (std::chrono::steady_clock::now() > giveUp || !readSome(1000 * 60))
            return false;
    }
    return true;
}

void RunningTool::signal(int number) {
    ::kill(pid_, number);
}

void RunningTool::endInput() {
    close(input_);
    input_ = -1;
}

int RunningTool::finish() {
    if (pid_ <= 0)
        return -1;
    while (readSome(-1)) {
    }
    int status = 0;
    waitpid(pid_, &status, 0);
    pid_ = -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::string RunningTool::err() const {
    return ReadFile(errPath_);
}

} // namespace rack_test
