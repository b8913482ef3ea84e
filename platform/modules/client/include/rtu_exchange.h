// Modbus RTU over a serial device that is set up already (RtuFramedExchange
// frames and checks the answers).
#pragma once

#include "rtu_framed_exchange.h"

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

class RtuExchange : public RtuFramedExchange {
public:
    // The device is libmodbus's, open and non-blocking.
    RtuExchange(int device, int unit, int baud) : RtuFramedExchange(unit, baud), device_(device) {}

private:
    void discardInput() override;
    Outcome send(const uint8_t *bytes, size_t size, Clock::time_point deadline) override;
    long receive(uint8_t *bytes, size_t size, Clock::time_point deadline) override;

    int device_;
};

} // namespace rack
