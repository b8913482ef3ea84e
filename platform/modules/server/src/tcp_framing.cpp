#include "tcp_framing.h"

#include <algorithm>

namespace rack {

namespace {

size_t lengthField(const uint8_t *header) {
    return static_cast<size_t>(header[4] << 8 | header[5]);
}

} // namespace

// 0 when more bytes are needed, SIZE_MAX when the bytes are no request.
size_t TcpFraming::frame(const uint8_t *data, size_t size) {
    // The header is judged as soon as its fields are in, so that a peer
    // cannot hold a place with a length that will never be met.
    if (size >= 4 && (data[2] != 0 || data[3] != 0)) {
        why_ = "not Modbus (a protocol identifier other than 0)";
        return SIZE_MAX;
    }
    if (size < 6)
        return 0;
    const size_t length = lengthField(data);
    if (length < kMinLength || length > kMaxLength) {
        why_ = "not Modbus (a length out of bounds)";
        return SIZE_MAX;
    }
    return size >= 6 + length ? 6 + length : 0;
}

void TcpFraming::answer(const uint8_t *adu, size_t size) {
    ++requests_;
    const uint8_t unit = adu[6];
    const uint8_t *pdu = adu + kHeader;
    const size_t length = size - kHeader;
    if (unit == this->unit() || unit == 0xFF || unit == 0) {
        if (std::optional<ModbusResponder::Refusal> refused =
                responder_.answer(pdu, length, response_))
            refusals_.push_back(*refused);
    } else {
        refusals_.push_back(ModbusResponder::unknownUnit(pdu, length, response_));
    }
    // The same transaction, protocol and unit; the length of this answer.
    const size_t answered = response_.size() + 1;
    const uint8_t header[kHeader] = {
        adu[0], adu[1], 0, 0, static_cast<uint8_t>(answered >> 8), static_cast<uint8_t>(answered),
        unit};
    output_.insert(output_.end(), header, header + kHeader);
    output_.insert(output_.end(), response_.begin(), response_.end());
}

bool TcpFraming::take(const uint8_t *data, size_t size) {
    if (!why_.empty())
        return false;
    while (size > 0) {
        if (!pending_.empty()) {
            // The rest of a request begun earlier: enough to complete its
            // header, then enough to complete it.
            const size_t before = pending_.size();
            size_t wanted = before < 6 ? 6 - before : 0;
            if (wanted == 0) {
                size_t whole = frame(pending_.data(), pending_.size());
                if (whole == SIZE_MAX)
                    return false;
                wanted = 6 + lengthField(pending_.data()) - before;
            }
            const size_t taken = std::min(wanted, size);
            pending_.insert(pending_.end(), data, data + taken);
            data += taken;
            size -= taken;
            const size_t whole = frame(pending_.data(), pending_.size());
            if (whole == SIZE_MAX)
                return false;
            if (whole != 0) {
                answer(pending_.data(), whole);
                pending_.clear();
            }
            continue;
        }
        const size_t whole = frame(data, size);
        if (whole == SIZE_MAX)
            return false;
        if (whole == 0) {
            pending_.assign(data, data + size);
            return true;
        }
        answer(data, whole);
        data += whole;
        size -= whole;
    }
    return true;
}

} // namespace rack
