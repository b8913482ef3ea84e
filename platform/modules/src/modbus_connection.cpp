#include "modbus_connection.h"

#include "refusal.h"
#include "register_map.h"

#include <modbus/modbus.h>

#include <algorithm>
#include <cerrno>
#include <string>

namespace rack {

namespace {

constexpr int kTcpResponseTimeoutMs = 500;
constexpr int kMinRtuResponseTimeoutMs = 100;
constexpr int kMaxRtuFrameBytes = 256;

// A write that got no usable answer may not have reached the device; one
// that was refused with an exception, or whose connection broke, did not
// leave the device unsure and is not sent again.
bool mayHaveBeenLost(int error) {
    return error == ETIMEDOUT || error == EMBBADCRC || error == EMBBADDATA;
}

// The device's unit and the time allowed for an answer: with no byte
// timeout it bounds the whole answer, however slowly its bytes come.
bool setUp(modbus_t *context, int timeoutMs) {
    return modbus_set_slave(context, modbus_map::kUnit) == 0 &&
           modbus_set_response_timeout(context, static_cast<uint32_t>(timeoutMs / 1000),
                                       static_cast<uint32_t>(timeoutMs % 1000) * 1000) == 0 &&
           modbus_set_byte_timeout(context, 0, 0) == 0;
}

} // namespace

int responseTimeoutMs(const LinkSpec &spec) {
    if (spec.timeoutMs)
        return *spec.timeoutMs;
    if (spec.kind != LinkSpec::Kind::Rtu)
        return kTcpResponseTimeoutMs;
    int bitsPerCharacter = 1 + spec.dataBits + (spec.parity == 'N' ? 0 : 1) + spec.stopBits;
    int64_t frameMs = int64_t{kMaxRtuFrameBytes} * bitsPerCharacter * 1000 / spec.baud;
    return static_cast<int>(std::max<int64_t>(kMinRtuResponseTimeoutMs, 2 * frameMs + 50));
}

std::unique_ptr<ModbusConnection> ModbusConnection::open(const LinkSpec &spec) {
    modbus_t *context = nullptr;
    if (spec.kind == LinkSpec::Kind::Tcp) {
        // The protocol-independent form takes names and IPv6 addresses too.
        context = modbus_new_tcp_pi(spec.host.c_str(), std::to_string(spec.port).c_str());
    } else if (spec.kind == LinkSpec::Kind::Rtu) {
        context = modbus_new_rtu(spec.device.c_str(), spec.baud, spec.parity, spec.dataBits,
                                 spec.stopBits);
    }
    if (!context)
        return nullptr;
    int timeoutMs = responseTimeoutMs(spec);
    std::unique_ptr<ModbusConnection> connection(new ModbusConnection(context, timeoutMs));
    // The response timeout bounds the TCP connect as well.
    if (!setUp(context, timeoutMs) || modbus_connect(context) != 0)
        return nullptr;
    return connection;
}

std::unique_ptr<ModbusConnection> ModbusConnection::overSocket(int socket, int timeoutMs) {
    // The address is never used: the socket is connected already.
    modbus_t *context = modbus_new_tcp("127.0.0.1", MODBUS_TCP_DEFAULT_PORT);
    if (!context)
        return nullptr;
    std::unique_ptr<ModbusConnection> connection(new ModbusConnection(context, timeoutMs));
    if (!setUp(context, timeoutMs) || modbus_set_socket(context, socket) != 0)
        return nullptr;
    return connection;
}

int ModbusConnection::lastException() const {
    int code = lastError_ - MODBUS_ENOBASE;
    return lastError_ > MODBUS_ENOBASE && code <= modbus_map::kGatewayTargetFailed ? code : 0;
}

std::string ModbusConnection::lastFault(std::string_view link) const {
    return refusal::linkFault(link, lastError_, timeoutMs_, modbus_strerror(lastError_));
}

ModbusConnection::~ModbusConnection() {
    modbus_close(context_);
    modbus_free(context_);
}

bool ModbusConnection::read(int address, int count, uint16_t *registers) {
    if (modbus_read_registers(context_, address, count, registers) == count)
        return true;
    lastError_ = errno;
    return false;
}

bool ModbusConnection::write(int address, int count, const uint16_t *registers, Repeat repeat) {
    for (int attempt = 0;; ++attempt) {
        int written = count == 1 ? modbus_write_register(context_, address, registers[0])
                                 : modbus_write_registers(context_, address, count, registers);
        if (written == count)
            return true;
        lastError_ = errno;
        if (repeat == Repeat::Never || attempt == 1 || !mayHaveBeenLost(lastError_))
            return false;
        // An answer to the first try that comes late must not be taken for
        // the answer to the second.
        modbus_flush(context_);
    }
}

} // namespace rack
