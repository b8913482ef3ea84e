#include "rtu_exchange.h"

#include "modbus_api.h"
#include "modbus_protocol.h"

#include <cerrno>

namespace rack {

namespace {

// Over libmodbus's own serial calls: the line emptied before each request,
// the answer framed (by function code and byte count) and its CRC checked
// by libmodbus within the response time, then checked against the request
// here.
class RawRtuExchange : public ModbusExchange {
public:
    RawRtuExchange(const ModbusApi &modbus, modbus_t *context, int unit)
        : ModbusExchange(unit), modbus_(modbus), context_(context) {}

    Outcome exchange(const uint8_t *pdu, size_t length, int) override {
        clear();
        modbus_.flush(context_);
        uint8_t request[MODBUS_MAX_PDU_LENGTH + 1] = {static_cast<uint8_t>(unit_)};
        for (size_t i = 0; i < length; ++i)
            request[1 + i] = pdu[i];
        const uint16_t crc = modbusCrc(request, length + 1);
        sentFrame_.assign(request, request + length + 1);
        sentFrame_.insert(sentFrame_.end(),
                          {static_cast<uint8_t>(crc), static_cast<uint8_t>(crc >> 8)});
        if (modbus_.send_raw_request(context_, request, static_cast<int>(length + 1)) < 0)
            return Outcome::Lost;
        uint8_t answer[MODBUS_RTU_MAX_ADU_LENGTH] = {};
        errno = 0;
        const int size = modbus_.receive_confirmation(context_, answer);
        if (size > 0)
            receivedFrame_.assign(answer, answer + size);
        if (size < 0 && errno == ETIMEDOUT)
            return Outcome::NoAnswer;
        if (size < 0 && errno == EMBBADCRC) {
            why_ = "an answer whose CRC is wrong";
            return Outcome::Garbled;
        }
        if (size < 0 && errno == EMBBADDATA)
            return notModbus("an answer libmodbus cannot frame");
        if (size < 0)
            return Outcome::Lost;
        // libmodbus gives 0 for an answer from another slave, its address
        // kept at the front.
        if (size < 4)
            return check(answer[0], pdu, answer + 1, 0);
        return check(answer[0], pdu, answer + 1, static_cast<size_t>(size) - 3);
    }

private:
    const ModbusApi &modbus_;
    modbus_t *context_;
};

} // namespace

std::unique_ptr<ModbusExchange> rawRtuExchange(const ModbusApi &modbus, modbus_t *context,
                                               int unit) {
    return std::make_unique<RawRtuExchange>(modbus, context, unit);
}

#ifdef _WIN32
std::unique_ptr<ModbusExchange> rtuExchange(const ModbusApi &modbus, modbus_t *context, int unit,
                                            int) {
    return rawRtuExchange(modbus, context, unit);
}
#endif

} // namespace rack
