#include "served_rack.h"

#include "test_support.h"

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <netinet/in.h>
#include <regex>
#include <sys/socket.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace rack_test {

ServedRack::ServedRack(std::string stateHome, std::vector<std::string> extra)
    : stateHome_(std::move(stateHome)), logPath_(stateHome_ + "/serve.log") {
    std::vector<std::string> argv = {TRELVIK_RACK_PATH, "serve", "--listen", "127.0.0.1:0"};
    argv.insert(argv.end(), extra.begin(), extra.end());
    // An earlier server's log must not be taken for this one's.
    unlink(logPath_.c_str());
    pid_ = fork();
    if (pid_ == 0) {
        int log = open(logPath_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        int null = open("/dev/null", O_RDWR);
        dup2(null, STDIN_FILENO);
        dup2(null, STDOUT_FILENO);
        dup2(log, STDERR_FILENO);
        setenv("XDG_STATE_HOME", stateHome_.c_str(), 1);
        _exit(execProgram(argv));
    }
    // The kernel's choice of port is in the first line.
    const std::regex listening("serving .*? on [^ ]*:([0-9]+)");
    for (int look = 0; look < 3000 && port_ == 0; ++look) {
        std::smatch match;
        std::string text = log();
        if (std::regex_search(text, match, listening)) {
            port_ = std::stoi(match[1]);
            break;
        }
        int status = 0;
        if (waitpid(pid_, &status, WNOHANG) == pid_) {
            pid_ = -1;
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

ServedRack::~ServedRack() {
    if (pid_ > 0)
        kill();
}

std::u16string ServedRack::wideLink() const {
    std::string narrow = link();
    return std::u16string(narrow.begin(), narrow.end());
}

int ServedRack::end(int signal) {
    if (pid_ <= 0)
        return -1;
    ::kill(pid_, signal);
    int status = 0;
    waitpid(pid_, &status, 0);
    pid_ = -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

void ServedRack::kill() {
    if (pid_ <= 0)
        return;
    ::kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
    pid_ = -1;
}

std::string ServedRack::log() const {
    return ReadFile(logPath_);
}

bool ServedRack::waitForLog(const std::string &text) const {
    for (int look = 0; look < 3000; ++look) {
        if (log().find(text) != std::string::npos)
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

int loopbackListener(int *port) {
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof address;
    if (bind(fd, reinterpret_cast<sockaddr *>(&address), size) != 0 || listen(fd, 4) != 0)
        std::abort();
    getsockname(fd, reinterpret_cast<sockaddr *>(&address), &size);
    *port = ntohs(address.sin_port);
    return fd;
}

int unusedPort() {
    int port = 0;
    close(loopbackListener(&port));
    return port;
}

} // namespace rack_test
