#include "rtu_exchange.h"

#include "modbus_api.h"
#include "modbus_protocol.h"

#include <algorithm>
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

// The length of the whole answer the first bytes announce (address,
// function and, for a read, the byte count, then the CRC); 0 while they
// do not tell yet.
size_t announcedLength(const std::vector<uint8_t> &frame) {
    if (frame.size() < 2)
        return 0;
    if (frame[1] & 0x80)
        return 5;
    if (frame[1] == 0x03)
        return frame.size() < 3 ? 0 : 5 + size_t{frame[2]};
    if (frame[1] == 0x2B) {
        // Read Device Identification: eight bytes up to the object count,
        // then each object's id, length and text.
        if (frame.size() < 8)
            return 0;
        size_t at = 8;
        for (int object = 0; object < frame[7] && at <= 256; ++object) {
            if (frame.size() < at + 2)
                return 0;
            at += 2 + size_t{frame[at + 1]};
        }
        return std::min<size_t>(at + 2, 256);
    }
    return 8; // Write Single or Multiple Registers
}

} // namespace

std::unique_ptr<ModbusExchange> rtuExchange(const ModbusApi &modbus, modbus_t *context, int unit,
                                            int baud) {
    return std::make_unique<RtuExchange>(modbus.get_socket(context), unit, baud);
}

RtuExchange::RtuExchange(int device, int unit, int baud)
    : ModbusExchange(unit), device_(device),
      // Adapters deliver bytes in bursts: a few silent intervals at least.
      quiet_(std::max(std::chrono::milliseconds(20),
                      std::chrono::ceil<std::chrono::milliseconds>(4 * rtuSilentInterval(baud)))) {}

void RtuExchange::discardInput() {
    // Polled first, so that a device opened blocking never holds it up.
    uint8_t bytes[256];
    pollfd polled = {device_, POLLIN, 0};
    while (poll(&polled, 1, 0) == 1 && (polled.revents & POLLIN) &&
           read(device_, bytes, sizeof bytes) > 0) {
    }
    tcflush(device_, TCIFLUSH);
}

void RtuExchange::drain(Clock::time_point deadline) {
    uint8_t bytes[256];
    for (;;) {
        const Clock::time_point until = std::min(deadline, Clock::now() + quiet_);
        if (!ready(device_, POLLIN, until))
            return;
        ssize_t got = read(device_, bytes, sizeof bytes);
        if (got == 0 || (got < 0 && errno != EINTR && errno != EAGAIN))
            return;
    }
}

RtuExchange::Outcome RtuExchange::exchange(const uint8_t *pdu, size_t length, int timeoutMs) {
    clear();
    const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    discardInput();
    std::vector<uint8_t> adu = {static_cast<uint8_t>(unit_)};
    adu.insert(adu.end(), pdu, pdu + length);
    const uint16_t crc = modbusCrc(adu.data(), adu.size());
    adu.insert(adu.end(), {static_cast<uint8_t>(crc), static_cast<uint8_t>(crc >> 8)});
    for (size_t sent = 0; sent < adu.size();) {
        ssize_t wrote = write(device_, adu.data() + sent, adu.size() - sent);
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
    // A broadcast is carried out and never answered.
    if (unit_ == 0)
        return Outcome::Answered;

    const uint8_t function = pdu[0];
    std::vector<uint8_t> frame;
    for (;;) {
        const size_t whole = announcedLength(frame);
        if (whole != 0 && frame.size() >= whole)
            break;
        // What the first bytes show already: another unit, another function,
        // a read's byte count that is not the registers asked for. The rest
        // of that frame is read away, so that it cannot be taken as the
        // start of the next answer.
        const bool known = frame.size() >= (frame.size() >= 2 && frame[1] == 0x03 ? 3u : 2u);
        if (known &&
            (frame[0] != unit_ || (frame[1] != function && frame[1] != (function | 0x80)) ||
             (frame[1] == 0x03 && frame[2] != 2 * (pdu[3] << 8 | pdu[4])))) {
            drain(deadline);
            return check(frame[0], pdu, frame.data() + 1, frame.size() - 1);
        }
        if (!ready(device_, POLLIN, deadline))
            return frame.empty() ? Outcome::NoAnswer : notModbus("an answer cut short");
        uint8_t bytes[256];
        ssize_t got =
            read(device_, bytes,
                 std::min(sizeof bytes,
                          (whole ? whole : std::max<size_t>(3, frame.size() + 1)) - frame.size()));
        if (got < 0 && (errno == EINTR || errno == EAGAIN))
            continue;
        if (got <= 0)
            return Outcome::Lost; // the device hung up (EIO), or an adapter was pulled
        frame.insert(frame.end(), bytes, bytes + got);
    }
    const size_t size = frame.size();
    if (modbusCrc(frame.data(), size - 2) != (frame[size - 2] | frame[size - 1] << 8)) {
        drain(deadline);
        why_ = "an answer whose CRC is wrong";
        return Outcome::Garbled;
    }
    return check(frame[0], pdu, frame.data() + 1, size - 3);
}

} // namespace rack
