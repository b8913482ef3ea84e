// One Modbus RTU request and its answer over any byte stream (a serial
// device, or a TCP connection to a transparent serial server): the answer
// framed by its function code and byte count, its CRC verified, and checked
// against the request (ModbusExchange). RTU has no transaction identifier,
// so whatever waits on the stream is discarded before each request: an
// answer that came after its request's time is never taken for the next
// one's. An answer whose first bytes show it is not the request's is
// refused once the stream falls quiet.
#pragma once

#include "modbus_exchange.h"

#include <chrono>

namespace rack {

class RtuFramedExchange : public ModbusExchange {
public:
    Outcome exchange(const uint8_t *pdu, size_t length, int timeoutMs) override;

protected:
    using Clock = std::chrono::steady_clock;
    // The quiet that ends what comes on the stream: a few silent intervals
    // at the baud rate, since adapters and servers deliver bytes in bursts.
    RtuFramedExchange(int unit, int baud);

    // What waits on the stream now, thrown away without waiting.
    virtual void discardInput() = 0;
    // Answered once every byte is out; NoAnswer at the deadline, Lost when
    // the stream broke.
    virtual Outcome send(const uint8_t *bytes, size_t size, Clock::time_point deadline) = 0;
    // Up to `size` bytes as soon as some come: their count, 0 at the
    // deadline, below 0 when the stream broke or closed.
    virtual long receive(uint8_t *bytes, size_t size, Clock::time_point deadline) = 0;

private:
    // Reads what comes until the stream is quiet or the time is up.
    void drain(Clock::time_point deadline);

    std::chrono::milliseconds quiet_;
};

} // namespace rack
