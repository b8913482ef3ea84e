#include "socket_io.h"

#include <algorithm>

#ifdef _WIN32
#include <winsock2.h>
#else
#include <cerrno>
#include <poll.h>
#include <sys/socket.h>
#endif

namespace rack {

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

bool readable(intptr_t socket, std::chrono::steady_clock::time_point deadline) {
    for (;;) {
        // Past the time, a last look that does not wait.
        auto left = std::max(std::chrono::milliseconds(0),
                             std::chrono::ceil<std::chrono::milliseconds>(
                                 deadline - std::chrono::steady_clock::now()));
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
            return true;
        if (left.count() == 0)
            return false;
    }
}

long receiveSome(intptr_t socket, uint8_t *bytes, size_t size) {
    for (;;) {
#ifdef _WIN32
        int got = ::recv(static_cast<SOCKET>(socket), reinterpret_cast<char *>(bytes),
                         static_cast<int>(size), 0);
#else
        ssize_t got = ::recv(static_cast<int>(socket), bytes, size, 0);
        if (got < 0 && errno == EINTR)
            continue;
#endif
        return static_cast<long>(got);
    }
}

} // namespace rack
