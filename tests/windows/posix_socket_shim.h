// The few POSIX socket calls that the Linux link tests make (socketpair,
// read, write, shutdown, close), on Winsock, so that those tests build for
// Windows from the same sources. Force-included ahead of a test's own
// includes; the headers that declare the C runtime's read, write and close
// are included first, so that only the test's own calls are redirected.
#pragma once

#include <winsock2.h>
#include <ws2tcpip.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <fstream>
#include <io.h>
#include <limits>
#include <thread>
#include <unistd.h>
#include <vector>

#ifndef SOCK_CLOEXEC
#define SOCK_CLOEXEC 0 // Winsock handles are not inherited unless asked
#endif
#ifndef SHUT_WR
#define SHUT_WR SD_SEND
#endif

namespace posix_socket_shim {

// A connected pair of loopback TCP sockets, Winsock's nearest to a
// socketpair of the Unix domain.
inline int socketPair(int sockets[2]) {
    WSADATA data;
    if (WSAStartup(MAKEWORD(2, 2), &data) != 0)
        return -1;
    SOCKET listener = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    int size = sizeof address;
    SOCKET one = INVALID_SOCKET, other = INVALID_SOCKET;
    if (listener != INVALID_SOCKET &&
        bind(listener, reinterpret_cast<sockaddr *>(&address), size) == 0 &&
        listen(listener, 1) == 0 &&
        getsockname(listener, reinterpret_cast<sockaddr *>(&address), &size) == 0) {
        one = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
        if (one != INVALID_SOCKET &&
            connect(one, reinterpret_cast<sockaddr *>(&address), sizeof address) == 0)
            other = accept(listener, nullptr, nullptr);
    }
    closesocket(listener);
    if (other == INVALID_SOCKET) {
        closesocket(one);
        return -1;
    }
    sockets[0] = static_cast<int>(one);
    sockets[1] = static_cast<int>(other);
    return 0;
}

// A socket is closed as a socket; anything else as the runtime's file.
inline int closeDescriptor(int fd) {
    if (closesocket(static_cast<SOCKET>(fd)) == 0)
        return 0;
    return _close(fd);
}

} // namespace posix_socket_shim

inline int socketpair(int, int, int, int sockets[2]) {
    return posix_socket_shim::socketPair(sockets);
}

// Better matches than the runtime's read and write of files, for the byte
// buffers the tests send and receive.
inline ssize_t read(int fd, uint8_t *buffer, size_t size) {
    return recv(static_cast<SOCKET>(fd), reinterpret_cast<char *>(buffer), static_cast<int>(size),
                0);
}
inline ssize_t write(int fd, const uint8_t *buffer, size_t size) {
    return send(static_cast<SOCKET>(fd), reinterpret_cast<const char *>(buffer),
                static_cast<int>(size), 0);
}

#define close(fd) posix_socket_shim::closeDescriptor(fd)
