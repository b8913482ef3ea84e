// What a served TCP connection keeps apart from its socket, the same on
// every system: its two time limits (since when it has sent no whole
// request, and since when a request has been arriving without arriving
// whole), the framing of what it sends, and the words for a refusal.
#pragma once

#include "modbus_responder.h"
#include "rack.h"
#include "tcp_framing.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <optional>
#include <string>

namespace rack_tool {

class RequestTiming {
public:
    using Clock = rack::Clock;
    // A connection that sends no request for this long is closed.
    static constexpr Clock::duration kIdleTimeout = std::chrono::seconds(60);
    // The time a request may take to arrive whole once it has begun.
    static constexpr Clock::duration kRequestTimeout = std::chrono::seconds(1);

    explicit RequestTiming(Clock::time_point opened) : lastRequest_(opened) {}

    // After bytes that came at `now` were framed: whether they completed a
    // request, and whether part of one waited before them and waits now.
    void took(Clock::time_point now, bool answered, bool wasMidRequest, bool isMidRequest) {
        if (answered)
            lastRequest_ = now;
        if (!isMidRequest)
            begunAt_.reset();
        else if (!wasMidRequest || answered)
            begunAt_ = now;
    }

    // Why the connection is to be closed at `now`; null while it may stay.
    const char *expired(Clock::time_point now) const {
        if (begunAt_ && now >= *begunAt_ + kRequestTimeout)
            return "a request did not arrive whole within a second";
        if (now >= lastRequest_ + kIdleTimeout)
            return "idle for a minute";
        return nullptr;
    }

    // The moment one of the limits is reached.
    Clock::time_point deadline() const {
        Clock::time_point next = lastRequest_ + kIdleTimeout;
        return begunAt_ ? std::min(next, *begunAt_ + kRequestTimeout) : next;
    }

    Clock::time_point lastRequest() const { return lastRequest_; }

private:
    Clock::time_point lastRequest_;
    std::optional<Clock::time_point> begunAt_;
};

// Frames and answers the bytes that came at `now`, keeping the timing;
// false once the stream cannot be framed (framing.why() says why).
inline bool takeRequests(rack::TcpFraming &framing, RequestTiming &timing,
                         RequestTiming::Clock::time_point now, const uint8_t *bytes, size_t size) {
    const size_t before = framing.requests();
    const bool wasMid = framing.midRequest();
    const bool framed = framing.take(bytes, size);
    timing.took(now, framing.requests() != before, wasMid, framing.midRequest());
    return framed;
}

inline std::string refusalText(const rack::ModbusResponder::Refusal &refusal) {
    char text[160];
    std::snprintf(text, sizeof text, "function %d at %d: %.*s (exception %d)", refusal.function,
                  refusal.address, static_cast<int>(refusal.why.size()), refusal.why.data(),
                  refusal.exception);
    return text;
}

} // namespace rack_tool
