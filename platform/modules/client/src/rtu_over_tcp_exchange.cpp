#include "rtu_over_tcp_exchange.h"

#include "socket_io.h"

namespace rack {

void RtuOverTcpExchange::discardInput() {
    uint8_t bytes[256];
    while (readable(socket_, Clock::now()) && receiveSome(socket_, bytes, sizeof bytes) > 0) {
    }
}

RtuOverTcpExchange::Outcome RtuOverTcpExchange::send(const uint8_t *bytes, size_t size,
                                                     Clock::time_point) {
    return sendAll(socket_, bytes, size) ? Outcome::Answered : Outcome::Lost;
}

long RtuOverTcpExchange::receive(uint8_t *bytes, size_t size, Clock::time_point deadline) {
    if (!readable(socket_, deadline))
        return 0;
    const long got = receiveSome(socket_, bytes, size);
    return got > 0 ? got : -1;
}

} // namespace rack
