#include "rtu_exchange.h"

#include "modbus_api.h"

#include <cerrno>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

namespace rack {

namespace {

// Waits until the device is ready for `events` or the time is up; false at
// the time. An error or hang-up counts as ready: the call that follows
// tells it.
bool ready(int device, short events, std::chrono::steady_clock::time_point deadline) {
    for (;;) {
        auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline -
                                                                 std::chrono::steady_clock::now());
        if (left.count() <= 0)
            return false;
        pollfd polled = {device, events, 0};
        int got = poll(&polled, 1, static_cast<int>(left.count()));
        if (got < 0 && errno == EINTR)
            continue;
        return got != 0;
    }
}

} // namespace

std::unique_ptr<ModbusExchange> rtuExchange(const ModbusApi &modbus, modbus_t *context, int unit,
                                            int baud) {
    return std::make_unique<RtuExchange>(modbus.get_socket(context), unit, baud);
}

void RtuExchange::discardInput() {
    // Polled first, so that a device opened blocking never holds it up.
    uint8_t bytes[256];
    pollfd polled = {device_, POLLIN, 0};
    while (poll(&polled, 1, 0) == 1 && (polled.revents & POLLIN) &&
           read(device_, bytes, sizeof bytes) > 0) {
    }
    tcflush(device_, TCIFLUSH);
}

RtuExchange::Outcome RtuExchange::send(const uint8_t *bytes, size_t size,
                                       Clock::time_point deadline) {
    for (size_t sent = 0; sent < size;) {
        ssize_t wrote = write(device_, bytes + sent, size - sent);
        if (wrote > 0) {
            sent += static_cast<size_t>(wrote);
        } else if (wrote < 0 && errno == EINTR) {
        } else if (wrote < 0 && errno == EAGAIN) {
            if (!ready(device_, POLLOUT, deadline))
                return Outcome::NoAnswer;
        } else {
            return Outcome::Lost;
        }
    }
    return Outcome::Answered;
}

long RtuExchange::receive(uint8_t *bytes, size_t size, Clock::time_point deadline) {
    for (;;) {
        if (!ready(device_, POLLIN, deadline))
            return 0;
        ssize_t got = read(device_, bytes, size);
        if (got < 0 && (errno == EINTR || errno == EAGAIN))
            continue;
        return got > 0 ? static_cast<long>(got) : -1;
    }
}

} // namespace rack
