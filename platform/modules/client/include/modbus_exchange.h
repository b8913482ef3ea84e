// One Modbus request and its answer, the answer checked as strictly as the
// served rack checks requests: refused as garbled (with the reason) when its
// unit, function, length, byte count or write echo is not the request's.
// Each transport frames the answer its own way.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace rack {

class ModbusExchange {
public:
    explicit ModbusExchange(int unit) : unit_(unit) {}
    virtual ~ModbusExchange() = default;
    ModbusExchange(const ModbusExchange &) = delete;
    ModbusExchange &operator=(const ModbusExchange &) = delete;

    // The unit identifier (slave address) the next requests go to, and
    // answers must come from.
    void setUnit(int unit) { unit_ = unit; }

    enum class Outcome { Answered, Exception, Garbled, NotModbus, NoAnswer, Lost };
    // Sends the PDU and waits up to timeoutMs for its answer; with Answered
    // the answer's PDU is in answer(), with Exception exception() is its
    // code, with Garbled or NotModbus (bytes that cannot be framed as
    // Modbus at all) why() says what was wrong.
    virtual Outcome exchange(const uint8_t *pdu, size_t length, int timeoutMs) = 0;

    const std::vector<uint8_t> &answer() const { return answer_; }
    int exception() const { return exception_; }
    const std::string &why() const { return why_; }
    // The last request's bytes as they went on the link, and the answer's
    // as they came (empty when none came), framing included.
    const std::vector<uint8_t> &sentFrame() const { return sentFrame_; }
    const std::vector<uint8_t> &receivedFrame() const { return receivedFrame_; }

protected:
    // Forgets the last answer, before a request.
    void clear();
    // Checks a whole answer from `unit` to the request's PDU: Answered,
    // Exception or Garbled.
    Outcome check(int unit, const uint8_t *request, const uint8_t *pdu, size_t length);
    Outcome notModbus(const char *why) {
        why_ = why;
        return Outcome::NotModbus;
    }

    int unit_;
    std::string why_;
    std::vector<uint8_t> sentFrame_;
    std::vector<uint8_t> receivedFrame_;

private:
    std::vector<uint8_t> answer_;
    int exception_ = 0;
};

} // namespace rack
