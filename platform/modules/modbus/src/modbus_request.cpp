#include "modbus_request.h"

namespace rack {

namespace {

constexpr int kIllegalFunction = 0x01;
constexpr int kIllegalDataValue = 0x03;

uint16_t word(const uint8_t *bytes) {
    return static_cast<uint16_t>(bytes[0] << 8 | bytes[1]);
}

int refuse(int exception, std::string_view words, std::string_view &why) {
    why = words;
    return exception;
}

} // namespace

int decodeModbusRequest(const uint8_t *pdu, size_t length, ModbusRequest &request,
                        std::string_view &why) {
    if (length < 1)
        return refuse(kIllegalFunction, "empty request", why);
    request.function = pdu[0];
    switch (pdu[0]) {
    case ModbusRequest::kReadHoldingRegisters:
        if (length != 5)
            return refuse(kIllegalDataValue, "request of the wrong length", why);
        request.address = word(pdu + 1);
        request.count = word(pdu + 3);
        if (request.count < 1 || request.count > ModbusRequest::kMaxReadCount)
            return refuse(kIllegalDataValue, "register count out of range", why);
        return 0;
    case ModbusRequest::kWriteSingleRegister:
        if (length != 5)
            return refuse(kIllegalDataValue, "request of the wrong length", why);
        request.address = word(pdu + 1);
        request.count = 1;
        request.values[0] = word(pdu + 3);
        return 0;
    case ModbusRequest::kWriteMultipleRegisters: {
        if (length < 6)
            return refuse(kIllegalDataValue, "request of the wrong length", why);
        request.address = word(pdu + 1);
        request.count = word(pdu + 3);
        if (request.count < 1 || request.count > ModbusRequest::kMaxWriteCount ||
            pdu[5] != 2 * request.count || length != 6 + static_cast<size_t>(2 * request.count))
            return refuse(kIllegalDataValue, "register count out of range", why);
        for (int i = 0; i < request.count; ++i)
            request.values[i] = word(pdu + 6 + 2 * i);
        return 0;
    }
    default:
        return refuse(kIllegalFunction, "function not served", why);
    }
}

} // namespace rack
