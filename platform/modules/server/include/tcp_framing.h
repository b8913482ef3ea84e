// Modbus TCP requests framed by their MBAP header out of a byte stream cut
// anywhere, each whole one answered in turn: no sockets here, so that the
// server, the tests and a fuzz target feed it the same way.
#pragma once

#include "modbus_responder.h"

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

namespace rack {

class TcpFraming {
public:
    // `unit` is the device's own unit identifier; 0xFF and 0 are taken as
    // it too, as a device reached directly over TCP answers them.
    // Where `unit` is the device's own, as it was first served, the framing
    // follows the device when it takes another address (a module
    // readdressed over the bus).
    TcpFraming(ModbusResponder &responder, int unit)
        : responder_(responder), unit_(unit), followsDevice_(unit == responder.firstUnit()) {}

    // The MBAP header: transaction, protocol, length (of what follows the
    // length field: the unit identifier and the PDU), unit.
    static constexpr size_t kHeader = 7;
    static constexpr size_t kMinLength = 2;   // a unit and a function code
    static constexpr size_t kMaxLength = 254; // a unit and the longest PDU

    // Takes the bytes that came, answers every request they complete (the
    // answers go to output()) and keeps the start of the next. False once
    // the stream cannot be framed any more (a length out of bounds, another
    // protocol): the connection is to be closed, why() says why, and
    // nothing more is taken.
    bool take(const uint8_t *data, size_t size);

    // Whether part of a request is waiting for its rest.
    bool midRequest() const { return !pending_.empty(); }
    std::string_view why() const { return why_; }
    // How many requests were answered so far.
    size_t requests() const { return requests_; }

    // Answers not yet sent, in the order of their requests; the caller
    // removes what it sent.
    std::vector<uint8_t> &output() { return output_; }
    // The refusals since the caller last cleared them, for the log.
    std::vector<ModbusResponder::Refusal> &refusals() { return refusals_; }

private:
    // One whole request at the front of the bytes, or how many are needed.
    size_t frame(const uint8_t *data, size_t size);
    void answer(const uint8_t *adu, size_t size);

    int unit() const { return followsDevice_ ? responder_.unit() : unit_; }

    ModbusResponder &responder_;
    int unit_;
    bool followsDevice_;
    std::vector<uint8_t> pending_;
    std::vector<uint8_t> output_;
    std::vector<uint8_t> response_;
    std::vector<ModbusResponder::Refusal> refusals_;
    std::string_view why_;
    size_t requests_ = 0;
};

} // namespace rack
