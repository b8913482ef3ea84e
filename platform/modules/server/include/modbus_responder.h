// The answer to one Modbus request PDU, whatever link it came over: the
// register functions through the served device (RackServer, ProfileServer), Diagnostics (0x08,
// return query data) and Read Device Identification (0x2B/0x0E) here, and exception 0x01 for every
// other function. No sockets and no framing here.
#pragma once

#include "rack_server.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace rack {

// The basic device identification objects (vendor name, product code,
// major/minor revision): the program's version resource's.
struct DeviceIdentity {
    std::string vendor;
    std::string productCode;
    std::string revision;
};
const DeviceIdentity &programIdentity();

class ModbusResponder {
public:
    ModbusResponder(ServedDevice &server, DeviceIdentity identity)
        : server_(server), identity_(std::move(identity)), firstUnit_(server.unit()) {}

    // Why a request was refused, for the log.
    struct Refusal {
        int function;
        int address; // the PDU's first word, 0 when it has none
        int exception;
        std::string_view why;
    };

    // Answers the PDU (function code first) into `response`, which it
    // replaces: the normal answer, or the function code plus 0x80 and an
    // exception. A broadcast carries out writes only and leaves `response`
    // empty. Returns the refusal when there was one.
    std::optional<Refusal> answer(const uint8_t *pdu, size_t length, std::vector<uint8_t> &response,
                                  bool broadcast = false);

    // The device's own unit identifier, as it stands now, and as it stood
    // when it was first served.
    int unit() const { return server_.unit(); }
    int firstUnit() const { return firstUnit_; }

    // The answer to a request for a unit that is not this device (TCP).
    static Refusal unknownUnit(const uint8_t *pdu, size_t length, std::vector<uint8_t> &response);

    // The longest PDU of a request or an answer (an ADU of 256 bytes on a
    // serial line, less the address and the check).
    static constexpr size_t kMaxPdu = 253;

private:
    std::optional<Refusal> deviceIdentification(const uint8_t *pdu, size_t length,
                                                std::vector<uint8_t> &response);

    ServedDevice &server_;
    DeviceIdentity identity_;
    int firstUnit_;
};

} // namespace rack
