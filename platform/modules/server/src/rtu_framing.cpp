#include "rtu_framing.h"

#include <algorithm>

namespace rack {

namespace {

// Frame lengths, the address and the check included; 0 where the function
// code does not tell (or the bytes that tell have not come).
constexpr size_t kUnknown = 0;

size_t requestLength(const uint8_t *f, size_t size) {
    const uint8_t function = f[1];
    if (function & 0x80)
        return kUnknown; // no master sends one
    switch (function) {
    case 0x01:
    case 0x02:
    case 0x03:
    case 0x04:
    case 0x05:
    case 0x06:
    case 0x08: // Diagnostics: a sub-function and one word
        return 8;
    case 0x07:
    case 0x0B:
    case 0x0C:
    case 0x11:
        return 4;
    case 0x0F:
    case 0x10:
        return size > 6 ? 9 + f[6] : kUnknown;
    case 0x14:
    case 0x15:
        return size > 2 ? 5 + f[2] : kUnknown;
    case 0x16:
        return 10;
    case 0x17:
        return size > 10 ? 13 + f[10] : kUnknown;
    case 0x18:
        return 6;
    case 0x2B:
        return 7;
    default:
        return kUnknown;
    }
}

// Another slave's answer, heard on the same line.
size_t answerLength(const uint8_t *f, size_t size) {
    const uint8_t function = f[1];
    if (function & 0x80)
        return 5;
    switch (function) {
    case 0x01:
    case 0x02:
    case 0x03:
    case 0x04:
    case 0x0C:
    case 0x11:
    case 0x14:
    case 0x15:
    case 0x17:
        return size > 2 ? 5 + f[2] : kUnknown;
    case 0x05:
    case 0x06:
    case 0x08:
    case 0x0B:
    case 0x0F:
    case 0x10:
        return 8;
    case 0x07:
        return 5;
    case 0x16:
        return 10;
    case 0x18:
        return size > 3 ? 6 + (f[2] << 8 | f[3]) : kUnknown;
    default:
        return kUnknown;
    }
}

bool checkHolds(const uint8_t *frame, size_t size) {
    if (size < 4)
        return false;
    const uint16_t crc = modbusCrc(frame, size - 2);
    return frame[size - 2] == (crc & 0xFF) && frame[size - 1] == crc >> 8;
}

} // namespace

size_t RtuFraming::frame(bool *counted) const {
    if (counted)
        *counted = false;
    const uint8_t *f = pending_.data();
    const size_t size = pending_.size();
    if (size < 2)
        return kNeedMore;
    const bool ours = f[0] == unit() || f[0] == 0;
    // Every length the bytes could be: a request, and on a line shared with
    // other slaves an answer of theirs. The first whose check holds wins.
    size_t candidates[2] = {requestLength(f, size), ours ? kUnknown : answerLength(f, size)};
    std::sort(std::begin(candidates), std::end(candidates));
    for (size_t length : candidates) {
        if (length != kUnknown && length <= size && checkHolds(f, length))
            return length;
        if (counted && length != kUnknown && length > size && length <= kMaxFrame)
            *counted = true;
    }
    // A count still to come, a length the function code does not tell, or
    // bytes that are no frame: the line's silence ends them.
    return kNeedMore;
}

void RtuFraming::handle(const uint8_t *frame, size_t size) {
    const uint8_t address = frame[0];
    if (address != unit() && address != 0) {
        ++skipped_;
        return;
    }
    const bool broadcast = address == 0;
    if (std::optional<ModbusResponder::Refusal> refused =
            responder_.answer(frame + 1, size - 3, response_, broadcast))
        refusals_.push_back(*refused);
    if (response_.empty())
        return;
    const size_t start = output_.size();
    output_.push_back(address);
    output_.insert(output_.end(), response_.begin(), response_.end());
    const uint16_t crc = modbusCrc(output_.data() + start, output_.size() - start);
    output_.push_back(static_cast<uint8_t>(crc & 0xFF));
    output_.push_back(static_cast<uint8_t>(crc >> 8));
}

void RtuFraming::take(const uint8_t *data, size_t size) {
    while (size > 0) {
        // A byte at a time into what waits, so that a frame that ends
        // inside these bytes is answered before the next begins.
        const size_t room = kMaxFrame - pending_.size();
        const size_t taken = std::min(room, size);
        const size_t before = pending_.size();
        pending_.insert(pending_.end(), data, data + taken);
        size_t used = taken;
        size_t length = frame();
        // The bytes may hold more than one frame: cut at the first.
        if (length != kNeedMore) {
            used = length - before;
            pending_.resize(length);
            handle(pending_.data(), length);
            pending_.clear();
        } else if (pending_.size() >= kMaxFrame) {
            // Longer than any frame: no frame starts here.
            dropped_ += pending_.size();
            pending_.clear();
        }
        data += used;
        size -= used;
    }
}

void RtuFraming::lineSilent() {
    bool counted = false;
    if (pending_.empty() || (frame(&counted) == kNeedMore && counted))
        return;
    abandon();
}

void RtuFraming::abandon() {
    if (pending_.empty())
        return;
    if (checkHolds(pending_.data(), pending_.size()))
        handle(pending_.data(), pending_.size());
    else
        dropped_ += pending_.size();
    pending_.clear();
}

} // namespace rack
