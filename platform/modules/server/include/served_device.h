// What trelvik-rack serve answers for: the simulated rack in its own map, or
// the imitation of another maker's device that a profile describes. Requests
// come already framed; no sockets here.
#pragma once

#include "module_watchdog.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <new>
#include <optional>
#include <string>
#include <string_view>

namespace rack {

// The whole 16-bit register space a device builds its answers in, all zero
// at first. Allocated zeroed rather than written zero: a fresh allocation
// this large is memory the system maps on first touch, so the space costs
// only the few pages the requests reach, not 128 KiB.
class RegisterSpace {
public:
    RegisterSpace() : words_(static_cast<uint16_t *>(std::calloc(0x10000, sizeof(uint16_t)))) {
        if (!words_)
            throw std::bad_alloc();
    }
    uint16_t *data() { return words_.get(); }
    uint16_t &operator[](size_t address) { return words_[address]; }

private:
    struct Free {
        void operator()(uint16_t *words) const { std::free(words); }
    };
    std::unique_ptr<uint16_t[], Free> words_;
};

class ServedDevice {
public:
    virtual ~ServedDevice() = default;

    // The request's unit identifier and its PDU (function code, then data).
    // kApplied when it was carried out and its answer is the standard one
    // built from registers(), else the Modbus exception that refuses it.
    static constexpr int kApplied = 0;
    virtual int answer(int unit, const uint8_t *pdu, size_t length) = 0;
    // The whole 16-bit register space, from which the responder
    // (modbus_responder.h) builds the answer to a read.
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
