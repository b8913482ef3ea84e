#include "tcp_exchange.h"

#include <chrono>

#ifdef _WIN32
#include <winsock2.h>
#else
#include <cerrno>
#include <poll.h>
#include <sys/socket.h>
#endif

namespace rack {

namespace {

using Clock = std::chrono::steady_clock;

constexpr size_t kHeader = 7;

uint16_t word(const uint8_t *bytes) {
    return static_cast<uint16_t>(bytes[0] << 8 | bytes[1]);
}

bool sendAll(intptr_t socket, const uint8_t *data, size_t size) {
    while (size > 0) {
#ifdef _WIN32
        int sent = ::send(static_cast<SOCKET>(socket), reinterpret_cast<const char *>(data),
                          static_cast<int>(size), 0);
#else
        ssize_t sent = ::send(static_cast<int>(socket), data, size, MSG_NOSIGNAL);
        if (sent < 0 && errno == EINTR)
            continue;
#endif
        if (sent <= 0)
            return false;
        data += sent;
        size -= static_cast<size_t>(sent);
    }
    return true;
}

// Waits until the socket is readable or the time is up; false at the time.
bool readable(intptr_t socket, Clock::time_point deadline) {
    for (;;) {
        auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
        if (left.count() <= 0)
            return false;
#ifdef _WIN32
        fd_set set;
        FD_ZERO(&set);
        FD_SET(static_cast<SOCKET>(socket), &set);
        timeval wait = {static_cast<long>(left.count() / 1000),
                        static_cast<long>(left.count() % 1000 * 1000)};
        int ready = select(0, &set, nullptr, nullptr, &wait);
#else
        pollfd polled = {static_cast<int>(socket), POLLIN, 0};
        int ready = poll(&polled, 1, static_cast<int>(left.count()));
        if (ready < 0 && errno == EINTR)
            continue;
#endif
        if (ready != 0)
            return true; // readable, or an error the read will tell
    }
}

} // namespace

TcpExchange::Outcome TcpExchange::exchange(const uint8_t *pdu, size_t length, int timeoutMs) {
    clear();
    ++transaction_;
    std::vector<uint8_t> adu = {static_cast<uint8_t>(transaction_ >> 8),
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
                pending_.clear();
                return notModbus(otherProtocol ? "a protocol identifier other than 0"
                                               : "an MBAP length out of bounds");
            }
            if (pending_.size() < 6 + announced)
                break;
            const std::vector<uint8_t> whole(pending_.begin(), pending_.begin() + 6 + announced);
            pending_.erase(pending_.begin(), pending_.begin() + 6 + announced);
            if (word(whole.data()) != transaction_)
                continue; // an answer that came too late for its request
            return check(whole[6], request, whole.data() + kHeader, whole.size() - kHeader);
        }
        if (!readable(socket_, deadline))
            return Outcome::NoAnswer;
        uint8_t bytes[512];
#ifdef _WIN32
        int got =
            ::recv(static_cast<SOCKET>(socket_), reinterpret_cast<char *>(bytes), sizeof bytes, 0);
#else
        ssize_t got = ::recv(static_cast<int>(socket_), bytes, sizeof bytes, 0);
        if (got < 0 && errno == EINTR)
            continue;
#endif
        if (got <= 0)
            return Outcome::Lost;
        pending_.insert(pending_.end(), bytes, bytes + got);
    }
}

} // namespace rack
