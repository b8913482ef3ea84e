#include "identity_device.h"

#include "register_map.h"
#include "served_rack.h"

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <vector>

namespace rack_test {

namespace map = rack::modbus_map;

IdentityDevice::IdentityDevice(std::array<uint16_t, 6> slotOne) : slotOne_(slotOne) {
    listener_ = loopbackListener(&port_);
    thread_ = std::thread([this] { serve(); });
}

IdentityDevice::~IdentityDevice() {
    stopping_ = true;
    thread_.join();
    close(listener_);
}

void IdentityDevice::serve() {
    while (!stopping_) {
        pollfd ready{listener_, POLLIN, 0};
        if (poll(&ready, 1, 50) <= 0)
            continue;
        int connection = accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
        if (connection < 0)
            continue;
        answer(connection);
        close(connection);
    }
}

// Requests one at a time until the tool closes the connection: reads are
// answered, anything else is refused with exception 1.
void IdentityDevice::answer(int connection) {
    uint8_t request[260];
    for (;;) {
        size_t got = 0;
        while (got < 7 || got < 6u + (request[4] << 8 | request[5])) {
            pollfd ready{connection, POLLIN, 0};
            if (stopping_ || poll(&ready, 1, 50) < 0)
                return;
            if (!ready.revents)
                continue;
            ssize_t count = recv(connection, request + got, sizeof request - got, 0);
            if (count <= 0)
                return;
            got += static_cast<size_t>(count);
        }
        std::vector<uint8_t> pdu;
        const int address = request[8] << 8 | request[9];
        const int count = request[10] << 8 | request[11];
        if (request[7] == 0x03 && count >= 1 && count <= 125) {
            pdu = {0x03, static_cast<uint8_t>(2 * count)};
            for (int i = 0; i < count; ++i) {
                const int at = address + i - map::blockBase(1);
                const uint16_t word = at >= 0 && at < 6 ? slotOne_[static_cast<size_t>(at)] : 0;
                pdu.insert(pdu.end(),
                           {static_cast<uint8_t>(word >> 8), static_cast<uint8_t>(word)});
            }
        } else {
            pdu = {static_cast<uint8_t>(request[7] | 0x80), 0x01};
        }
        const size_t length = pdu.size() + 1;
        std::vector<uint8_t> frame = {request[0],
                                      request[1],
                                      0,
                                      0,
                                      static_cast<uint8_t>(length >> 8),
                                      static_cast<uint8_t>(length),
                                      request[6]};
        frame.insert(frame.end(), pdu.begin(), pdu.end());
        if (send(connection, frame.data(), frame.size(), MSG_NOSIGNAL) < 0)
            return;
    }
}

} // namespace rack_test
