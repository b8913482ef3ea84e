// Modbus frames as the tests write them: a PDU wrapped in its MBAP header
// (TCP), or in a slave address and check (RTU).
#pragma once

#include "modbus_protocol.h"

#include <cstdint>
#include <vector>

namespace rack_test {

using Bytes = std::vector<uint8_t>;

inline Bytes mbap(int transaction, const Bytes &pdu, int unit = 1) {
    Bytes adu;
    adu.reserve(7 + pdu.size());
    for (int byte :
         {transaction >> 8, transaction, 0, 0, int(pdu.size() + 1) >> 8, int(pdu.size() + 1), unit})
        adu.push_back(uint8_t(byte));
    for (uint8_t byte : pdu)
        adu.push_back(byte);
    return adu;
}

inline Bytes rtu(int address, const Bytes &pdu) {
    Bytes frame;
    frame.reserve(pdu.size() + 3);
    frame.push_back(uint8_t(address));
    for (uint8_t byte : pdu)
        frame.push_back(byte);
    uint16_t crc = rack::modbusCrc(frame.data(), frame.size());
    frame.push_back(uint8_t(crc & 0xFF));
    frame.push_back(uint8_t(crc >> 8));
    return frame;
}

} // namespace rack_test
