// trelvik-rack serve in a child process of the test's own, on a port the
// kernel picks, with its memory in a directory of the test's own.
#pragma once

#include <csignal>
#include <string>
#include <sys/types.h>
#include <vector>

namespace rack_test {

class ServedRack {
public:
    // Starts the server and waits until it says where it listens; extra
    // arguments go after "serve --listen 127.0.0.1:0".
    explicit ServedRack(std::string stateHome, std::vector<std::string> extra = {});
    ~ServedRack();
    ServedRack(const ServedRack &) = delete;
    ServedRack &operator=(const ServedRack &) = delete;

    bool running() const { return pid_ > 0 && port_ > 0; }
    int port() const { return port_; }
    std::string link() const { return "tcp:127.0.0.1:" + std::to_string(port_); }
    std::u16string wideLink() const;

    // SIGTERM (SIGINT), then the exit status (-1 unless it exited normally).
    int stop() { return end(SIGTERM); }
    int interrupt() { return end(SIGINT); }
    // SIGKILL: the server goes as a crash or a power cut takes it.
    void kill();
    // What it wrote on stderr so far.
    std::string log() const;
    // Waits until the log holds the text; false after a generous while.
    bool waitForLog(const std::string &text) const;

private:
    int end(int signal);

    std::string stateHome_;
    std::string logPath_;
    pid_t pid_ = -1;
    int port_ = 0;
};

// A loopback port that nothing listens on (taken and given back at once).
int unusedPort();

// A socket listening on a loopback port the kernel picks, and the port.
int loopbackListener(int *port);

} // namespace rack_test
