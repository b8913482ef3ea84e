#include "modbus_exchange.h"

#include <cstring>

namespace rack {

void ModbusExchange::clear() {
    answer_.clear();
    exception_ = 0;
    why_.clear();
    sentFrame_.clear();
    receivedFrame_.clear();
}

ModbusExchange::Outcome ModbusExchange::check(int unit, const uint8_t *request, const uint8_t *pdu,
                                              size_t length) {
    const uint8_t function = request[0];
    if (unit != unit_) {
        why_ = "an answer for unit " + std::to_string(unit);
        return Outcome::Garbled;
    }
    if (length >= 1 && pdu[0] == (function | 0x80)) {
        if (length != 2) {
            why_ = "an exception of the wrong length";
            return Outcome::Garbled;
        }
        exception_ = pdu[1];
        return Outcome::Exception;
    }
    if (length < 1 || pdu[0] != function) {
        why_ = "an answer to function " + std::to_string(length < 1 ? 0 : pdu[0]);
        return Outcome::Garbled;
    }
    if (function == 0x03 || function == 0x04) {
        const size_t count = static_cast<size_t>(request[3] << 8 | request[4]);
        if (length < 2 || pdu[1] != 2 * count || length != 2 + 2 * count) {
            why_ = "a byte count that is not the registers asked for";
            return Outcome::Garbled;
        }
    } else if (function == 0x06 || function == 0x10) {
        // Write Single Register echoes the request; Write Multiple Registers
        // its address and quantity.
        if (length != 5 || std::memcmp(pdu, request, 5) != 0) {
            why_ = "a write echo with another address or value";
            return Outcome::Garbled;
        }
    }
    answer_.assign(pdu, pdu + length);
    return Outcome::Answered;
}

} // namespace rack
