// What trelvik-rack serve answers for: the simulated rack in its own map, or
// the imitation of another maker's device that a profile describes. Requests
// come already framed; no sockets here.
#pragma once

#include "module_watchdog.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace rack {

class ServedDevice {
public:
    virtual ~ServedDevice() = default;

    // The request's unit identifier and its PDU (function code, then data).
    // kApplied when it was carried out and its answer is the standard one
    // built from registers(), else the Modbus exception that refuses it.
    static constexpr int kApplied = 0;
    virtual int answer(int unit, const uint8_t *pdu, size_t length) = 0;
    // The whole 16-bit register space, for libmodbus's modbus_reply.
    virtual uint16_t *registers() = 0;
    virtual std::string_view lastRefusal() const = 0;

    // Brings its watchdogs up to date with the clock, and tells when the
    // next one runs out.
    virtual void catchUp() = 0;
    virtual std::optional<Clock::time_point> nextExpiry() const = 0;

    // The unit identifier (slave address on a serial line) it answers.
    virtual int unit() const = 0;
    // What it is, for the log's first line.
    virtual std::string description() const = 0;
};

} // namespace rack
