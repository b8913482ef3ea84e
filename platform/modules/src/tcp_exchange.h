// One Modbus TCP request and its answer over a connected socket, the answer
// checked as strictly as the served rack checks requests: framed by its MBAP
// length, and refused as garbled (with the reason) when its protocol, unit,
// function, length, byte count or write echo is not the request's. An answer
// to an earlier transaction (late, after a timeout) is skipped, not taken.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace rack {

class TcpExchange {
public:
    TcpExchange(intptr_t socket, int unit) : socket_(socket), unit_(unit) {}
    // The unit identifier the next requests go to, and answers must come from.
    void setUnit(int unit) { unit_ = unit; }

    enum class Outcome { Answered, Exception, Garbled, NotModbus, NoAnswer, Lost };
    // Sends the PDU and waits up to timeoutMs for its answer; with Answered
    // the answer's PDU is in answer(), with Exception exception() is its
    // code, with Garbled or NotModbus (bytes that cannot be framed as
    // Modbus at all) why() says what was wrong.
    Outcome exchange(const uint8_t *pdu, size_t length, int timeoutMs);

    const std::vector<uint8_t> &answer() const { return answer_; }
    int exception() const { return exception_; }
    const std::string &why() const { return why_; }

private:
    // Checks a whole answer to the request; Answered, Exception or Garbled.
    Outcome check(const uint8_t *request, const uint8_t *adu, size_t size);

    intptr_t socket_;
    int unit_;
    uint16_t transaction_ = 0;
    std::vector<uint8_t> pending_; // bytes after the last answer taken
    std::vector<uint8_t> answer_;
    int exception_ = 0;
    std::string why_;
};

} // namespace rack
