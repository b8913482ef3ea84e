#include "tcp_exchange.h"

#include "socket_io.h"

#include <chrono>

namespace rack {

namespace {

using Clock = std::chrono::steady_clock;

constexpr size_t kHeader = 7;

uint16_t word(const uint8_t *bytes) {
    return static_cast<uint16_t>(bytes[0] << 8 | bytes[1]);
}

} // namespace

TcpExchange::Outcome TcpExchange::exchange(const uint8_t *pdu, size_t length, int timeoutMs) {
    clear();
    ++transaction_;
    std::vector<uint8_t> &adu = sentFrame_;
    adu = {static_cast<uint8_t>(transaction_ >> 8),
           static_cast<uint8_t>(transaction_),
           0,
           0,
           static_cast<uint8_t>((length + 1) >> 8),
           static_cast<uint8_t>(length + 1),
           static_cast<uint8_t>(unit_)};
    adu.insert(adu.end(), pdu, pdu + length);
    if (!sendAll(socket_, adu.data(), adu.size()))
        return Outcome::Lost;
    const uint8_t *request = adu.data() + kHeader;
    const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        // Whole answers first: a late one to an earlier request is skipped.
        while (pending_.size() >= 6) {
            const size_t announced = word(pending_.data() + 4);
            if (word(pending_.data() + 2) != 0 || announced < 2 || announced > 254) {
                const bool otherProtocol = word(pending_.data() + 2) != 0;
                receivedFrame_.swap(pending_);
                pending_.clear();
                return notModbus(otherProtocol ? "a protocol identifier other than 0"
                                               : "an MBAP length out of bounds");
            }
            if (pending_.size() < 6 + announced)
                break;
            std::vector<uint8_t> &whole = receivedFrame_;
            whole.assign(pending_.begin(), pending_.begin() + 6 + announced);
            pending_.erase(pending_.begin(), pending_.begin() + 6 + announced);
            if (word(whole.data()) != transaction_) {
                whole.clear();
                continue; // an answer that came too late for its request
            }
            return check(whole[6], request, whole.data() + kHeader, whole.size() - kHeader);
        }
        if (!readable(socket_, deadline))
            return Outcome::NoAnswer;
        uint8_t bytes[512];
        const long got = receiveSome(socket_, bytes, sizeof bytes);
        if (got <= 0)
            return Outcome::Lost;
        pending_.insert(pending_.end(), bytes, bytes + got);
    }
}

} // namespace rack
