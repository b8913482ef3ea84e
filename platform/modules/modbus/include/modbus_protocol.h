// What the Modbus protocol itself fixes, the same for a master and a slave:
// the exception codes, and what RTU puts around a PDU on a serial line (the
// frame's check, and the silence that ends a frame).
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>

namespace rack {

// The highest exception code the protocol defines: 0x0B, a gateway's "the
// target device failed to respond".
inline constexpr int kLastModbusException = 0x0B;

// The Modbus CRC-16 of the bytes (polynomial 0xA001, from 0xFFFF); on the
// line its low byte goes first.
uint16_t modbusCrc(const uint8_t *data, size_t size);

// The silent interval that ends a frame at this baud rate: 3.5 characters
// of 11 bits, 1.75 ms above 19200 baud.
std::chrono::microseconds rtuSilentInterval(int baud);

} // namespace rack
