#include "rtu_over_tcp_listener.h"

#include "served_connection.h"

#include <algorithm>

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
        closeSocket(connection->socket);
    if (listener_ != kNoSocket)
        closeSocket(listener_);
}

bool RtuOverTcpListener::listen(const rack::LinkSpec &where, std::string &error) {
    listener_ = listenOn(where, static_cast<int>(kMaxConnections), error);
    if (listener_ == kNoSocket)
        return false;
    text_ = "RTU over TCP on " + name_(localAddress(listener_));
    return true;
}

void RtuOverTcpListener::addPolled(Poller &poller) {
    firstPolled_ = poller.add(listener_, true, false);
    for (const auto &connection : connections_)
        poller.add(connection->socket, true, !connection->output.empty());
}

void RtuOverTcpListener::handle(const Poller &poller, Clock::time_point now) {
    // From the back, so that closing one moves none still to come.
    for (size_t i = connections_.size(); i-- > 0;) {
        const Ready events = poller.ready(firstPolled_ + 1 + i);
        if (!events.any())
            continue;
        bool open = !events.invalid;
        if (open && (events.readable || events.hungUp))
            open = receive(*connections_[i], now);
        if (open && events.writable)
            open = transmit(*connections_[i]);
        if (!open)
            drop(i, "");
    }
    if (poller.ready(firstPolled_).readable)
        accept(now);
}

void RtuOverTcpListener::accept(Clock::time_point now) {
    for (int taken = 0; taken < 64; ++taken) {
        sockaddr_storage peer{};
        Socket socket = acceptOne(listener_, peer);
        if (socket == kNoSocket)
            return;
        if (connections_.size() >= kMaxConnections) {
            log_(name_(peer), "refused a connection from " + name_(peer) + " (" + text_ +
                                  "): all " + std::to_string(kMaxConnections) + " places taken");
            closeSocket(socket);
            continue;
        }
        auto connection = std::make_unique<Connection>(responder_, unit_);
        connection->socket = socket;
        connection->peer = name_(peer);
        connection->lastByte = now;
        connections_.push_back(std::move(connection));
    }
}

bool RtuOverTcpListener::receive(Connection &connection, Clock::time_point now) {
    uint8_t bytes[1024];
    const Transfer got = receiveSome(connection.socket, bytes, sizeof bytes);
    if (got.outcome == Transfer::WouldBlock)
        return true;
    if (got.outcome != Transfer::Moved)
        return false;
    connection.lastByte = now;
    connection.framing.take(bytes, got.bytes);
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
        const Transfer sent =
            sendSome(connection.socket, connection.output.data(), connection.output.size());
        if (sent.outcome == Transfer::WouldBlock)
            break;
        if (sent.outcome != Transfer::Moved)
            return false;
        connection.output.erase(connection.output.begin(),
                                connection.output.begin() +
                                    static_cast<std::ptrdiff_t>(sent.bytes));
    }
    return connection.output.size() <= kMaxOutput;
}

void RtuOverTcpListener::drop(size_t index, const std::string &why) {
    if (!why.empty())
        log_(connections_[index]->peer, "dropped " + connections_[index]->peer + ": " + why);
    closeSocket(connections_[index]->socket);
    connections_.erase(connections_.begin() + static_cast<std::ptrdiff_t>(index));
}

RtuOverTcpListener::Clock::time_point
RtuOverTcpListener::nextDeadline(Clock::time_point now, Clock::time_point next) const {
    for (const auto &connection : connections_) {
        next = std::min(next, connection->lastByte + kIdleTimeout);
        if (connection->framing.midFrame()) {
            // The silence that ends a frame, then the one that abandons it.
            const Clock::time_point silent =
                connection->lastByte + rack::RtuFraming::silentInterval(kLineBaud);
            next = std::min(next, now < silent ? silent : connection->lastByte + kFrameAbandoned);
        }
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
