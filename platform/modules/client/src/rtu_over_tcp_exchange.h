// Modbus RTU frames, CRC and all, over a TCP connection, as a transparent
// serial server carries them to its line (RtuFramedExchange frames and
// checks the answers).
#pragma once

#include "rtu_framed_exchange.h"

#include <cstdint>

namespace rack {

class RtuOverTcpExchange : public RtuFramedExchange {
public:
    // The socket is connected; `baud` is the line's behind the server.
    RtuOverTcpExchange(intptr_t socket, int unit, int baud)
        : RtuFramedExchange(unit, baud), socket_(socket) {}

private:
    void discardInput() override;
    Outcome send(const uint8_t *bytes, size_t size, Clock::time_point deadline) override;
    long receive(uint8_t *bytes, size_t size, Clock::time_point deadline) override;

    intptr_t socket_;
};

} // namespace rack
