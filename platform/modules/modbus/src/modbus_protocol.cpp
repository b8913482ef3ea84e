#include "modbus_protocol.h"

namespace rack {

uint16_t modbusCrc(const uint8_t *data, size_t size) {
    uint16_t crc = 0xFFFF;
    for (size_t i = 0; i < size; ++i) {
        crc ^= data[i];
        for (int bit = 0; bit < 8; ++bit)
            crc = crc & 1 ? static_cast<uint16_t>(crc >> 1 ^ 0xA001) : crc >> 1;
    }
    return crc;
}

std::chrono::microseconds rtuSilentInterval(int baud) {
    if (baud <= 0 || baud > 19200)
        return std::chrono::microseconds(1750);
    return std::chrono::microseconds(38500000 / baud + 1);
}

} // namespace rack
