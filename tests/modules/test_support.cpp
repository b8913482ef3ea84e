#include "test_support.h"

#include "profile_reader.h"

#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <ostream>
#include <stdexcept>
#include <sys/wait.h>
#include <unistd.h>

namespace rack {
void PrintTo(const TraceEntry &entry, std::ostream *out) {
    *out << formatTraceLine(entry);
}
} // namespace rack

namespace rack_test {

std::string builtinProfileText(std::string_view name) {
    for (const rack::BuiltinProfile &builtin : rack::builtinProfiles())
        if (builtin.name == name)
            return std::string(builtin.text);
    return {};
}

bool fileExists(const std::string &path) {
    return std::filesystem::exists(path);
}

ChildResult runChild(const std::string &stateHome, const std::function<int()> &body) {
    TempDir capture;
    std::string outPath = capture.path() + "/out";
    std::string errPath = capture.path() + "/err";
    std::fflush(nullptr);
    pid_t pid = fork();
    if (pid == 0) {
        int out = open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        int err = open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        dup2(out, STDOUT_FILENO);
        dup2(err, STDERR_FILENO);
        setenv("XDG_STATE_HOME", stateHome.c_str(), 1);
        int status = body();
        std::fflush(nullptr);
        _exit(status);
    }
    ChildResult result;
    result.pid = pid;
    int status = 0;
    if (pid > 0 && waitpid(pid, &status, 0) == pid && WIFEXITED(status))
        result.exitStatus = WEXITSTATUS(status);
    result.out = ReadFile(outPath);
    result.err = ReadFile(errPath);
    return result;
}

int execProgram(const std::vector<std::string> &argv) {
    std::vector<char *> args;
    for (const std::string &arg : argv)
        args.push_back(const_cast<char *>(arg.c_str()));
    args.push_back(nullptr);
    execv(args[0], args.data());
    return 127;
}

ChildResult runProgram(const std::string &stateHome, const std::vector<std::string> &argv) {
    return runChild(stateHome, [&] { return execProgram(argv); });
}

Partner::Partner(const std::string &stateHome, const std::function<int(Partner &)> &body) {
    if (pipe(toTest_) != 0 || pipe(toChild_) != 0)
        throw std::runtime_error("cannot create a pipe");
    std::fflush(nullptr);
    pid_ = fork();
    if (pid_ < 0)
        throw std::runtime_error("cannot fork");
    if (pid_ == 0) {
        close(toTest_[0]);
        close(toChild_[1]);
        setenv("XDG_STATE_HOME", stateHome.c_str(), 1);
        int status = body(*this);
        std::fflush(nullptr);
        _exit(status);
    }
    close(toTest_[1]);
    close(toChild_[0]);
}

Partner::~Partner() {
    finish();
}

void Partner::pause() {
    char token = 'p';
    if (write(toTest_[1], &token, 1) != 1 || read(toChild_[0], &token, 1) != 1)
        _exit(101);
}

bool Partner::waitForPause() {
    char token = 0;
    return read(toTest_[0], &token, 1) == 1;
}

void Partner::resume() {
    char token = 'r';
    if (write(toChild_[1], &token, 1) != 1)
        throw std::runtime_error("the partner has gone");
}

int Partner::finish() {
    if (pid_ <= 0)
        return -1;
    close(toChild_[1]);
    close(toTest_[0]);
    int status = 0;
    pid_t ended = waitpid(pid_, &status, 0);
    pid_ = -1;
    return ended > 0 && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

} // namespace rack_test
