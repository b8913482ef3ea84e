#include "rtu_over_tcp_listener.h"

#include "served_connection.h"

#include <cerrno>
#include <fcntl.h>
#include <netdb.h>
#include <unistd.h>

namespace rack_tool {

namespace {

using namespace std::chrono_literals;

// Like the TCP side's limits: places, unread answers, idleness.
constexpr size_t kMaxConnections = 64;
constexpr size_t kMaxOutput = 16 * 1024;
constexpr rack::Clock::duration kIdleTimeout = 60s;
// A frame whose sender stops inside it is given up after this.
constexpr rack::Clock::duration kFrameAbandoned = 100ms;
// What the stream carries was sent at the line's pace; a silent interval at
// 19200 baud ends a frame whose length its function code does not tell.
constexpr int kLineBaud = 19200;

} // namespace

RtuOverTcpListener::~RtuOverTcpListener() {
    for (const auto &connection : connections_)
        close(connection->fd);
    if (listenFd_ >= 0)
        close(listenFd_);
}

bool RtuOverTcpListener::listen(const rack::LinkSpec &where) {
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_PASSIVE;
    addrinfo *found = nullptr;
    if (getaddrinfo(where.host.c_str(), std::to_string(where.port).c_str(), &hints, &found) != 0) {
        errno = EADDRNOTAVAIL;
        return false;
    }
    listenFd_ = socket(found->ai_family, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    const int on = 1;
    if (listenFd_ >= 0)
        setsockopt(listenFd_, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    const bool listening = listenFd_ >= 0 &&
                           bind(listenFd_, found->ai_addr, found->ai_addrlen) == 0 &&
                           ::listen(listenFd_, static_cast<int>(kMaxConnections)) == 0;
    freeaddrinfo(found);
    if (!listening)
        return false;
    sockaddr_storage bound{};
    socklen_t size = sizeof bound;
    getsockname(listenFd_, reinterpret_cast<sockaddr *>(&bound), &size);
    text_ = "RTU over TCP on " + name_(bound);
    return true;
}

void RtuOverTcpListener::addPolled(std::vector<pollfd> &polled) const {
    polled.push_back({listenFd_, POLLIN, 0});
    for (const auto &connection : connections_)
        polled.push_back({connection->fd,
                          static_cast<short>(POLLIN | (connection->output.empty() ? 0 : POLLOUT)),
                          0});
}

void RtuOverTcpListener::handle(const pollfd *polled, Clock::time_point now) {
    // From the back, so that closing one moves none still to come.
    for (size_t i = connections_.size(); i-- > 0;) {
        const short events = polled[1 + i].revents;
        if (events == 0)
            continue;
        bool open = (events & POLLNVAL) == 0;
        if (open && (events & (POLLIN | POLLHUP | POLLERR)))
            open = receive(*connections_[i], now);
        if (open && (events & POLLOUT))
            open = transmit(*connections_[i]);
        if (!open)
            drop(i, "");
    }
    if (polled[0].revents & POLLIN)
        accept(now);
}

void RtuOverTcpListener::accept(Clock::time_point now) {
    for (int taken = 0; taken < 64; ++taken) {
        sockaddr_storage peer{};
        socklen_t size = sizeof peer;
        int fd = accept4(listenFd_, reinterpret_cast<sockaddr *>(&peer), &size,
                         SOCK_CLOEXEC | SOCK_NONBLOCK);
        if (fd < 0)
            return;
        if (connections_.size() >= kMaxConnections) {
            log_(name_(peer), "refused a connection from " + name_(peer) + " (" + text_ +
                                  "): all " + std::to_string(kMaxConnections) + " places taken");
            close(fd);
            continue;
        }
        auto connection = std::make_unique<Connection>(responder_, unit_);
        connection->fd = fd;
        connection->peer = name_(peer);
        connection->lastByte = now;
        connections_.push_back(std::move(connection));
    }
}

bool RtuOverTcpListener::receive(Connection &connection, Clock::time_point now) {
    uint8_t bytes[1024];
    ssize_t got = recv(connection.fd, bytes, sizeof bytes, MSG_DONTWAIT);
    if (got < 0 && (errno == EAGAIN || errno == EINTR))
        return true;
    if (got <= 0)
        return false;
    connection.lastByte = now;
    connection.framing.take(bytes, static_cast<size_t>(got));
    for (const rack::ModbusResponder::Refusal &refusal : connection.framing.refusals())
        log_(connection.peer,
             "refused " + connection.peer + " (" + text_ + "): " + refusalText(refusal));
    connection.framing.refusals().clear();
    std::vector<uint8_t> &answers = connection.framing.output();
    connection.output.insert(connection.output.end(), answers.begin(), answers.end());
    answers.clear();
    return transmit(connection);
}

bool RtuOverTcpListener::transmit(Connection &connection) {
    while (!connection.output.empty()) {
        ssize_t sent = send(connection.fd, connection.output.data(), connection.output.size(),
                            MSG_NOSIGNAL | MSG_DONTWAIT);
        if (sent < 0 && errno == EINTR)
            continue;
        if (sent < 0)
            return errno == EAGAIN || errno == EWOULDBLOCK;
        connection.output.erase(connection.output.begin(), connection.output.begin() + sent);
    }
    return connection.output.size() <= kMaxOutput;
}

void RtuOverTcpListener::drop(size_t index, const std::string &why) {
    if (!why.empty())
        log_(connections_[index]->peer, "dropped " + connections_[index]->peer + ": " + why);
    close(connections_[index]->fd);
    connections_.erase(connections_.begin() + static_cast<std::ptrdiff_t>(index));
}

RtuOverTcpListener::Clock::time_point
RtuOverTcpListener::nextDeadline(Clock::time_point next) const {
    for (const auto &connection : connections_) {
        next = std::min(next, connection->lastByte + kIdleTimeout);
        if (connection->framing.midFrame())
            next =
                std::min(next, connection->lastByte + rack::RtuFraming::silentInterval(kLineBaud));
    }
    return next;
}

void RtuOverTcpListener::expire(Clock::time_point now) {
    for (size_t i = connections_.size(); i-- > 0;) {
        Connection &connection = *connections_[i];
        const Clock::duration silence = now - connection.lastByte;
        if (silence >= kIdleTimeout) {
            drop(i, "idle for a minute");
            continue;
        }
        if (!connection.framing.midFrame())
            continue;
        if (silence >= kFrameAbandoned)
            connection.framing.abandon();
        else if (silence >= rack::RtuFraming::silentInterval(kLineBaud))
            connection.framing.lineSilent();
        // What the silence let the framing take is answered now.
        std::vector<uint8_t> &answers = connection.framing.output();
        connection.output.insert(connection.output.end(), answers.begin(), answers.end());
        answers.clear();
        if (!transmit(connection))
            drop(i, "it does not read its answers");
    }
}

} // namespace rack_tool
