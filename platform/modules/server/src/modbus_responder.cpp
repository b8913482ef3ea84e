#include "modbus_responder.h"

#include "register_map.h"

#include <algorithm>

namespace rack {

namespace map = modbus_map;

namespace {

constexpr uint8_t kReadHoldingRegisters = 0x03;
constexpr uint8_t kWriteSingleRegister = 0x06;
constexpr uint8_t kDiagnostics = 0x08;
constexpr uint8_t kWriteMultipleRegisters = 0x10;
constexpr uint8_t kEncapsulatedInterface = 0x2B;
constexpr uint8_t kReadDeviceIdentification = 0x0E; // the MEI type
constexpr uint16_t kReturnQueryData = 0x0000;

// Read Device Identification: basic objects, by stream and one at a time.
constexpr uint8_t kBasicStream = 0x01;
constexpr uint8_t kExtendedStream = 0x03;
constexpr uint8_t kIndividual = 0x04;
constexpr uint8_t kBasicConformity = 0x81;
constexpr uint8_t kBasicObjects = 3;

int firstWord(const uint8_t *pdu, size_t length) {
    return length >= 3 ? pdu[1] << 8 | pdu[2] : 0;
}

ModbusResponder::Refusal refusal(const uint8_t *pdu, size_t length, int exception,
                                 std::string_view why, std::vector<uint8_t> &response) {
    const int function = length > 0 ? pdu[0] : 0;
    // A function code from 0x80 up is already marked as an exception's.
    response = {static_cast<uint8_t>(function | 0x80), static_cast<uint8_t>(exception)};
    return {function, firstWord(pdu, length), exception, why};
}

bool isWrite(uint8_t function) {
    return function == kWriteSingleRegister || function == kWriteMultipleRegisters;
}

} // namespace

const DeviceIdentity &programIdentity() {
    // The version resource's InternalName and product version; its
    // CompanyName is blank, so the vendor is named by the program's name.
    static const DeviceIdentity identity{"Trelvik", "Trelvik", TRELVIK_VERSION};
    return identity;
}

ModbusResponder::Refusal ModbusResponder::unknownUnit(const uint8_t *pdu, size_t length,
                                                      std::vector<uint8_t> &response) {
    return refusal(pdu, length, map::kGatewayTargetFailed, "no such unit", response);
}

std::optional<ModbusResponder::Refusal> ModbusResponder::answer(const uint8_t *pdu, size_t length,
                                                                std::vector<uint8_t> &response,
                                                                bool broadcast) {
    response.clear();
    if (length == 0)
        return refusal(pdu, length, map::kIllegalFunction, "empty request", response);
    const uint8_t function = pdu[0];
    // A broadcast is answered by nobody: only writes mean anything in one.
    if (broadcast && !isWrite(function))
        return std::nullopt;
    if (function == kDiagnostics) {
        if (length < 3)
            return refusal(pdu, length, map::kIllegalDataValue, "request of the wrong length",
                           response);
        if (firstWord(pdu, length) != kReturnQueryData)
            return refusal(pdu, length, map::kIllegalFunction, "diagnostic not served", response);
        response.assign(pdu, pdu + length);
        return std::nullopt;
    }
    if (function == kEncapsulatedInterface)
        return deviceIdentification(pdu, length, response);

    int outcome = server_.answer(server_.unit(), pdu, length);
    if (outcome != RackServer::kApplied) {
        std::optional<Refusal> refused =
            refusal(pdu, length, outcome, server_.lastRefusal(), response);
        if (broadcast)
            response.clear();
        return refused;
    }
    if (broadcast)
        return std::nullopt;
    if (function == kReadHoldingRegisters) {
        const int address = firstWord(pdu, length);
        const int count = pdu[3] << 8 | pdu[4];
        response = {function, static_cast<uint8_t>(2 * count)};
        const uint16_t *registers = server_.registers() + address;
        for (int i = 0; i < count; ++i) {
            response.push_back(static_cast<uint8_t>(registers[i] >> 8));
            response.push_back(static_cast<uint8_t>(registers[i]));
        }
    } else {
        // Write Single Register echoes the request; Write Multiple Registers
        // its address and quantity.
        response.assign(pdu, pdu + 5);
    }
    return std::nullopt;
}

std::optional<ModbusResponder::Refusal>
ModbusResponder::deviceIdentification(const uint8_t *pdu, size_t length,
                                      std::vector<uint8_t> &response) {
    if (length < 2 || pdu[1] != kReadDeviceIdentification || !server_.identifies())
        return refusal(pdu, length, map::kIllegalFunction, "function not served", response);
    if (length != 4)
        return refusal(pdu, length, map::kIllegalDataValue, "request of the wrong length",
                       response);
    const uint8_t code = pdu[2];
    uint8_t object = pdu[3];
    if (code < kBasicStream || code > kIndividual)
        return refusal(pdu, length, map::kIllegalDataValue, "no such identification code",
                       response);
    if (code == kIndividual && object >= kBasicObjects)
        return refusal(pdu, length, map::kIllegalDataAddress, "no such identification object",
                       response);
    // A stream from an object this device does not have starts again at
    // the first; a regular or extended stream gets the basic objects, all
    // this device has.
    if (object >= kBasicObjects)
        object = 0;
    const std::string *objects[kBasicObjects] = {&identity_.vendor, &identity_.productCode,
                                                 &identity_.revision};
    const int last = code == kIndividual ? object : kBasicObjects - 1;
    response = {pdu[0], pdu[1], std::min(code, kExtendedStream),        kBasicConformity,
                0x00,   0x00,   static_cast<uint8_t>(last - object + 1)};
    if (code == kIndividual)
        response[2] = kIndividual;
    for (int id = object; id <= last; ++id) {
        const std::string &text = *objects[id];
        const size_t size = std::min<size_t>(text.size(), 32);
        response.push_back(static_cast<uint8_t>(id));
        response.push_back(static_cast<uint8_t>(size));
        response.insert(response.end(), text.begin(), text.begin() + static_cast<long>(size));
    }
    return std::nullopt;
}

} // namespace rack
