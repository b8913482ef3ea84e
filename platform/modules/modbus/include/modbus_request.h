// One Modbus request's PDU taken apart: the three functions a served device
// answers (0x03, 0x06, 0x10), checked against the protocol's bounds.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace rack {

struct ModbusRequest {
    static constexpr uint8_t kReadHoldingRegisters = 0x03;
    static constexpr uint8_t kWriteSingleRegister = 0x06;
    static constexpr uint8_t kWriteMultipleRegisters = 0x10;
    // The most registers one request may read or write.
    static constexpr int kMaxReadCount = 125;
    static constexpr int kMaxWriteCount = 123;

    uint8_t function = 0;
    int address = 0;
    int count = 0;                   // registers read or written
    uint16_t values[kMaxWriteCount]; // a write's
};

// 0 when the PDU is a whole request of a function served, else the Modbus
// exception that refuses it, with `why` in a few words.
int decodeModbusRequest(const uint8_t *pdu, size_t length, ModbusRequest &request,
                        std::string_view &why);

} // namespace rack
