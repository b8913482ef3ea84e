// A slow link for the tests: a TCP relay on a loopback port the kernel picks
// that passes what a client sends on to a server only after holding it back
// a while, and the server's answers back at once.
#pragma once

#include <atomic>
#include <chrono>
#include <thread>

namespace rack_test {

class SlowRelay {
public:
    SlowRelay(int serverPort, std::chrono::milliseconds hold);
    ~SlowRelay();
    SlowRelay(const SlowRelay &) = delete;
    SlowRelay &operator=(const SlowRelay &) = delete;

    int port() const { return port_; }

private:
    void serve();
    void relay(int client);

    int serverPort_;
    std::chrono::milliseconds hold_;
    int listener_ = -1;
    int port_ = 0;
    std::atomic<bool> stopping_{false};
    std::thread thread_;
};

} // namespace rack_test
