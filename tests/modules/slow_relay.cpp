#include "slow_relay.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace rack_test {

namespace {

sockaddr_in loopback(int port) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return address;
}

bool sendAll(int fd, const char *data, ssize_t size) {
    while (size > 0) {
        ssize_t sent = ::send(fd, data, static_cast<size_t>(size), MSG_NOSIGNAL);
        if (sent <= 0)
            return false;
        data += sent;
        size -= sent;
    }
    return true;
}

} // namespace

SlowRelay::SlowRelay(int serverPort, std::chrono::milliseconds hold)
    : serverPort_(serverPort), hold_(hold) {
    listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address = loopback(0);
    socklen_t length = sizeof address;
    if (listener_ < 0 ||
        ::bind(listener_, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0 ||
        ::listen(listener_, 4) != 0 ||
        ::getsockname(listener_, reinterpret_cast<sockaddr *>(&address), &length) != 0)
        return;
    port_ = ntohs(address.sin_port);
    thread_ = std::thread([this] { serve(); });
}

SlowRelay::~SlowRelay() {
    stopping_ = true;
    if (listener_ >= 0)
        ::shutdown(listener_, SHUT_RDWR);
    if (thread_.joinable())
        thread_.join();
    if (listener_ >= 0)
        ::close(listener_);
}

// One client at a time, as each tool run opens one connection.
void SlowRelay::serve() {
    while (!stopping_) {
        int client = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
        if (client < 0)
            return;
        relay(client);
        ::close(client);
    }
}

void SlowRelay::relay(int client) {
    int server = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address = loopback(serverPort_);
    if (server < 0 ||
        ::connect(server, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0) {
        if (server >= 0)
            ::close(server);
        return;
    }
    char buffer[4096];
    for (bool open = true; open && !stopping_;) {
        pollfd fds[2] = {{client, POLLIN, 0}, {server, POLLIN, 0}};
        if (::poll(fds, 2, 100) < 0)
            break;
        if (fds[0].revents != 0) {
            ssize_t n = ::recv(client, buffer, sizeof buffer, 0);
            std::this_thread::sleep_for(hold_);
            open = n > 0 && sendAll(server, buffer, n);
        }
        if (open && fds[1].revents != 0) {
            ssize_t n = ::recv(server, buffer, sizeof buffer, 0);
            open = n > 0 && sendAll(client, buffer, n);
        }
    }
    ::close(server);
}

} // namespace rack_test
