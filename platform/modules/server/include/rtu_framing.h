// Modbus RTU frames out of the bytes a serial line delivers, cut anywhere:
// each frame's end found from its function code and byte counts (as a
// request, and, for other slaves, as an answer), its check verified, and
// the line's silence used only to drop what cannot be framed. Frames for
// this slave are answered, broadcasts carried out unanswered, frames for
// others skipped whole. No serial device here.
#pragma once

#include "modbus_protocol.h"
#include "modbus_responder.h"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace rack {

class RtuFraming {
public:
    // Where `unit` is the device's own, as it was first served, the framing
    // follows the device when it takes another address (a module
    // readdressed over the bus).
    RtuFraming(ModbusResponder &responder, int unit)
        : responder_(responder), unit_(unit), followsDevice_(unit == responder.firstUnit()) {}

    static constexpr size_t kMaxFrame = 256;

    // The silent interval that ends a frame at this baud rate.
    static std::chrono::microseconds silentInterval(int baud) { return rtuSilentInterval(baud); }

    // Takes the bytes that came and answers the frames they complete.
    void take(const uint8_t *data, size_t size);
    // The line was silent for the silent interval: what waits is a frame
    // of a length its function code does not tell (taken if its check
    // holds), or the remains of a broken one (dropped); a frame whose
    // counts say more is to come waits on, for adapters that deliver bytes
    // in bursts.
    void lineSilent();
    // The sender stopped inside a frame: what waits is taken as lineSilent
    // takes it, or dropped, whatever its counts said.
    void abandon();

    bool midFrame() const { return !pending_.empty(); }
    std::vector<uint8_t> &output() { return output_; }
    std::vector<ModbusResponder::Refusal> &refusals() { return refusals_; }
    // Frames for other slaves skipped, and bytes dropped as no frame.
    size_t skipped() const { return skipped_; }
    size_t dropped() const { return dropped_; }

private:
    static constexpr size_t kNeedMore = 0;
    // The length of the whole frame at the front of pending_, or kNeedMore;
    // `counted` tells whether a length the bytes give is still to come.
    size_t frame(bool *counted = nullptr) const;
    void handle(const uint8_t *frame, size_t size);

    int unit() const { return followsDevice_ ? responder_.unit() : unit_; }

    ModbusResponder &responder_;
    int unit_;
    bool followsDevice_;
    std::vector<uint8_t> pending_;
    std::vector<uint8_t> output_;
    std::vector<uint8_t> response_;
    std::vector<ModbusResponder::Refusal> refusals_;
    size_t skipped_ = 0;
    size_t dropped_ = 0;
};

} // namespace rack
