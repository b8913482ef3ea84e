#include "rtu_framed_exchange.h"

#include "modbus_protocol.h"

#include <algorithm>

namespace rack {

namespace {

// The length of the whole answer the first bytes announce (address,
// function and, for a read, the byte count, then the CRC); 0 while they
// do not tell yet.
size_t announcedLength(const std::vector<uint8_t> &frame) {
    if (frame.size() < 2)
        return 0;
    if (frame[1] & 0x80)
        return 5;
    if (frame[1] == 0x03 || frame[1] == 0x04)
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

RtuFramedExchange::RtuFramedExchange(int unit, int baud)
    : ModbusExchange(unit),
      quiet_(std::max(std::chrono::milliseconds(20),
                      std::chrono::ceil<std::chrono::milliseconds>(4 * rtuSilentInterval(baud)))) {}

void RtuFramedExchange::drain(Clock::time_point deadline) {
    uint8_t bytes[256];
    while (receive(bytes, sizeof bytes, std::min(deadline, Clock::now() + quiet_)) > 0) {
    }
}

RtuFramedExchange::Outcome RtuFramedExchange::exchange(const uint8_t *pdu, size_t length,
                                                       int timeoutMs) {
    clear();
    const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    discardInput();
    std::vector<uint8_t> &adu = sentFrame_;
    adu = {static_cast<uint8_t>(unit_)};
    adu.insert(adu.end(), pdu, pdu + length);
    const uint16_t crc = modbusCrc(adu.data(), adu.size());
    adu.insert(adu.end(), {static_cast<uint8_t>(crc), static_cast<uint8_t>(crc >> 8)});
    if (Outcome sent = send(adu.data(), adu.size(), deadline); sent != Outcome::Answered)
        return sent;
    // A broadcast is carried out and never answered.
    if (unit_ == 0)
        return Outcome::Answered;

    const uint8_t function = pdu[0];
    const bool reads = function == 0x03 || function == 0x04;
    std::vector<uint8_t> &frame = receivedFrame_;
    for (;;) {
        const size_t whole = announcedLength(frame);
        if (whole != 0 && frame.size() >= whole)
            break;
        // What the first bytes show already: another unit, another function,
        // a read's byte count that is not the registers asked for. The rest
        // of that frame is read away, so that it cannot be taken as the
        // start of the next answer.
        const bool known =
            frame.size() >= (frame.size() >= 2 && frame[1] == function && reads ? 3u : 2u);
        if (known &&
            (frame[0] != unit_ || (frame[1] != function && frame[1] != (function | 0x80)) ||
             (reads && frame[1] == function && frame[2] != 2 * (pdu[3] << 8 | pdu[4])))) {
            drain(deadline);
            return check(frame[0], pdu, frame.data() + 1, frame.size() - 1);
        }
        uint8_t bytes[256];
        const long got =
            receive(bytes,
                    std::min(sizeof bytes, (whole ? whole : std::max<size_t>(3, frame.size() + 1)) -
                                               frame.size()),
                    deadline);
        if (got == 0)
            return frame.empty() ? Outcome::NoAnswer : notModbus("an answer cut short");
        if (got < 0)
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
