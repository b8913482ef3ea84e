// serve --rtuovertcp: Modbus RTU frames, CRC and all, over TCP connections,
// as a transparent serial server passes its line's bytes on. Each
// connection is a line of its own: its bytes go through an RtuFraming, as a
// serial device's do, and its answers go back the same way. The listener
// keeps its sockets to itself; the serve loop polls what it lists and hands
// back what woke.
#pragma once

#include "serve_system.h" // first: on Windows, Winsock ahead of windows.h

#include "link_text.h"
#include "modbus_responder.h"
#include "rack.h"
#include "rtu_framing.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace rack_tool {

class RtuOverTcpListener {
public:
    using Clock = rack::Clock;
    using Log = std::function<void(const std::string &peer, const std::string &text)>;
    using Name = std::function<std::string(const sockaddr_storage &)>;

    // `name` words a peer's address, `log` takes a line a peer can repeat
    // at will (rate-limited by the caller's log).
    RtuOverTcpListener(rack::ModbusResponder &responder, int unit, Log log, Name name)
        : responder_(responder), unit_(unit), log_(std::move(log)), name_(std::move(name)) {}
    ~RtuOverTcpListener();
    RtuOverTcpListener(const RtuOverTcpListener &) = delete;
    RtuOverTcpListener &operator=(const RtuOverTcpListener &) = delete;

    // False, with the system's words in `error`, when it cannot listen there.
    bool listen(const rack::LinkSpec &where, std::string &error);
    // "RTU over TCP on 127.0.0.1:1503", once listening.
    const std::string &text() const { return text_; }

    // What to poll, added: the listening socket first, then each
    // connection; handle() looks at the same entries after the wait.
    void addPolled(Poller &poller);
    void handle(const Poller &poller, Clock::time_point now);
    // The next moment a frame's silence or an idle connection is due, and
    // what is due at `now`.
    Clock::time_point nextDeadline(Clock::time_point now, Clock::time_point next) const;
    void expire(Clock::time_point now);

private:
    struct Connection {
        Connection(rack::ModbusResponder &responder, int unit) : framing(responder, unit) {}
        Socket socket = kNoSocket;
        std::string peer;
        rack::RtuFraming framing;
        Clock::time_point lastByte;
        std::vector<uint8_t> output;
    };

    void accept(Clock::time_point now);
    // False when the connection is to be closed.
    bool receive(Connection &connection, Clock::time_point now);
    bool transmit(Connection &connection);
    void drop(size_t index, const std::string &why);

    rack::ModbusResponder &responder_;
    int unit_;
    Log log_;
    Name name_;
    Socket listener_ = kNoSocket;
    size_t firstPolled_ = 0; // the listener's entry in the last poll
    std::string text_;
    std::vector<std::unique_ptr<Connection>> connections_;
};

} // namespace rack_tool
