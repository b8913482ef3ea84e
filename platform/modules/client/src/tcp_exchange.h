// One Modbus TCP request and its answer over a connected socket: the answer
// framed by its MBAP length and checked against the request
// (ModbusExchange), a protocol identifier other than 0 refused as no Modbus.
// An answer to an earlier transaction (late, after a timeout) is skipped,
// not taken.
#pragma once

#include "modbus_exchange.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace rack {

class TcpExchange : public ModbusExchange {
public:
    TcpExchange(intptr_t socket, int unit) : ModbusExchange(unit), socket_(socket) {}

    Outcome exchange(const uint8_t *pdu, size_t length, int timeoutMs) override;

private:
    intptr_t socket_;
    uint16_t transaction_ = 0;
    std::vector<uint8_t> pending_; // bytes after the last answer taken
};

} // namespace rack
