// One Modbus RTU request and its answer over a serial device that is set up
// already: the answer framed by its function code and byte count, its CRC
// verified, and checked against the request (ModbusExchange). A serial line
// has no transaction identifier, so whatever waits on the line is discarded
// before each request: an answer that came after its request's time is
// never taken for the next one's. An answer whose first bytes show it is
// not the request's is refused once the line falls quiet.
#pragma once

#include "modbus_exchange.h"

#include <chrono>
#include <memory>

typedef struct _modbus modbus_t;

namespace rack {

struct ModbusApi;

// The exchange over an RTU link whose serial device libmodbus has set up:
// an RtuExchange on the device where it is a file descriptor; on Windows,
// where libmodbus keeps the port's handle to itself, its raw request and
// confirmation calls, the answer framed by libmodbus and checked here.
std::unique_ptr<ModbusExchange> rtuExchange(const ModbusApi &modbus, modbus_t *context, int unit,
                                            int baud);
// The one through libmodbus's raw calls, on any system.
std::unique_ptr<ModbusExchange> rawRtuExchange(const ModbusApi &modbus, modbus_t *context,
                                               int unit);

class RtuExchange : public ModbusExchange {
public:
    // The device is libmodbus's, open and non-blocking.
    RtuExchange(int device, int unit, int baud);

    Outcome exchange(const uint8_t *pdu, size_t length, int timeoutMs) override;

private:
    using Clock = std::chrono::steady_clock;
    void discardInput();
    // Reads what comes until the line is quiet or the time is up.
    void drain(Clock::time_point deadline);

    int device_;
    std::chrono::milliseconds quiet_;
};

} // namespace rack
