// A Modbus TCP device on loopback whose slot 1 answers the identity words
// the test gives and every other read with zeros (empty slots), as a
// device of another make, or a hostile one, might.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <string>
#include <thread>

namespace rack_test {

class IdentityDevice {
public:
    explicit IdentityDevice(std::array<uint16_t, 6> slotOne);
    ~IdentityDevice();
    IdentityDevice(const IdentityDevice &) = delete;
    IdentityDevice &operator=(const IdentityDevice &) = delete;

    std::string link() const { return "tcp:127.0.0.1:" + std::to_string(port_); }

private:
    void serve();
    void answer(int connection);

    std::array<uint16_t, 6> slotOne_;
    int listener_ = -1;
    int port_ = 0;
    std::atomic<bool> stopping_{false};
    std::thread thread_;
};

} // namespace rack_test
