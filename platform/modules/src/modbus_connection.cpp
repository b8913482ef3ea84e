#include "modbus_connection.h"

#include "refusal.h"
#include "register_map.h"

#include <modbus/modbus.h>

#include <algorithm>
#include <dlfcn.h>
#include <type_traits>
#include <cerrno>
#include <string>

namespace rack {

namespace {

constexpr int kTcpResponseTimeoutMs = 500;
constexpr int kMinRtuResponseTimeoutMs = 100;
constexpr int kMaxRtuFrameBytes = 256;

// libmodbus is loaded at the first Modbus link, not with this library: the
// program loads this library at its start, and pays for libmodbus only if
// it uses a Modbus link.
struct Modbus {
    decltype(&modbus_new_tcp_pi) new_tcp_pi;
    decltype(&modbus_new_tcp) new_tcp;
    decltype(&modbus_new_rtu) new_rtu;
    decltype(&modbus_set_slave) set_slave;
    decltype(&modbus_set_response_timeout) set_response_timeout;
    decltype(&modbus_set_byte_timeout) set_byte_timeout;
    decltype(&modbus_set_socket) set_socket;
    decltype(&modbus_connect) connect;
    decltype(&modbus_close) close;
    decltype(&modbus_free) free;
    decltype(&modbus_read_registers) read_registers;
    decltype(&modbus_write_register) write_register;
    decltype(&modbus_write_registers) write_registers;
    decltype(&modbus_flush) flush;
    decltype(&modbus_strerror) strerror;
};

const Modbus *loadModbus() {
    // The name the library's package installs for this interface version.
    void *library = dlopen("libmodbus.so.5", RTLD_NOW | RTLD_LOCAL);
    if (!library)
        return nullptr;
    static Modbus modbus;
    bool found = true;
    auto find = [&](auto &function, const char *name) {
        function =
            reinterpret_cast<std::remove_reference_t<decltype(function)>>(dlsym(library, name));
        found = found && function;
    };
    find(modbus.new_tcp_pi, "modbus_new_tcp_pi");
    find(modbus.new_tcp, "modbus_new_tcp");
    find(modbus.new_rtu, "modbus_new_rtu");
    find(modbus.set_slave, "modbus_set_slave");
    find(modbus.set_response_timeout, "modbus_set_response_timeout");
    find(modbus.set_byte_timeout, "modbus_set_byte_timeout");
    find(modbus.set_socket, "modbus_set_socket");
    find(modbus.connect, "modbus_connect");
    find(modbus.close, "modbus_close");
    find(modbus.free, "modbus_free");
    find(modbus.read_registers, "modbus_read_registers");
    find(modbus.write_register, "modbus_write_register");
    find(modbus.write_registers, "modbus_write_registers");
    find(modbus.flush, "modbus_flush");
    find(modbus.strerror, "modbus_strerror");
    return found ? &modbus : nullptr;
}

// Null if libmodbus cannot be loaded.
const Modbus *modbus() {
    static const Modbus *loaded = loadModbus();
    return loaded;
}

// A write that got no usable answer may not have reached the device; one
// that was refused with an exception, or whose connection broke, did not
// leave the device unsure and is not sent again.
bool mayHaveBeenLost(int error) {
    return error == ETIMEDOUT || error == EMBBADCRC || error == EMBBADDATA;
}

// The device's unit and the time allowed for an answer: with no byte
// timeout it bounds the whole answer, however slowly its bytes come.
bool setUp(modbus_t *context, int timeoutMs) {
    return modbus()->set_slave(context, modbus_map::kUnit) == 0 &&
           modbus()->set_response_timeout(context, static_cast<uint32_t>(timeoutMs / 1000),
                                          static_cast<uint32_t>(timeoutMs % 1000) * 1000) == 0 &&
           modbus()->set_byte_timeout(context, 0, 0) == 0;
}

} // namespace

int responseTimeoutMs(const LinkSpec &linkSpec) {
    if (linkSpec.timeoutMs)
        return *linkSpec.timeoutMs;
    if (linkSpec.kind != LinkSpec::Kind::Rtu)
        return kTcpResponseTimeoutMs;
    int bitsPerCharacter =
        1 + linkSpec.dataBits + (linkSpec.parity == 'N' ? 0 : 1) + linkSpec.stopBits;
    // The longest request and the longest answer, rounded up to a millisecond.
    int64_t bits = 2 * int64_t{kMaxRtuFrameBytes} * bitsPerCharacter * 1000;
    int64_t framesMs = (bits + linkSpec.baud - 1) / linkSpec.baud;
    return static_cast<int>(std::max<int64_t>(kMinRtuResponseTimeoutMs, framesMs + 50));
}

std::unique_ptr<ModbusConnection> ModbusConnection::open(const LinkSpec &linkSpec) {
    if (!modbus()) {
        errno = ELIBACC; // the reason the caller gives
        return nullptr;
    }
    modbus_t *context = nullptr;
    if (linkSpec.kind == LinkSpec::Kind::Tcp) {
        // The protocol-independent form takes names and IPv6 addresses too.
        context =
            modbus()->new_tcp_pi(linkSpec.host.c_str(), std::to_string(linkSpec.port).c_str());
    } else if (linkSpec.kind == LinkSpec::Kind::Rtu) {
        context = modbus()->new_rtu(linkSpec.device.c_str(), linkSpec.baud, linkSpec.parity,
                                    linkSpec.dataBits, linkSpec.stopBits);
    }
    if (!context)
        return nullptr;
    int timeoutMs = responseTimeoutMs(linkSpec);
    std::unique_ptr<ModbusConnection> connection(new ModbusConnection(context, timeoutMs));
    // The response timeout bounds the TCP connect as well.
    if (!setUp(context, timeoutMs) || modbus()->connect(context) != 0)
        return nullptr;
    return connection;
}

std::unique_ptr<ModbusConnection> ModbusConnection::overSocket(int socket, int timeoutMs) {
    if (!modbus())
        return nullptr;
    // The address is never used: the socket is connected already.
    modbus_t *context = modbus()->new_tcp("127.0.0.1", MODBUS_TCP_DEFAULT_PORT);
    if (!context)
        return nullptr;
    std::unique_ptr<ModbusConnection> connection(new ModbusConnection(context, timeoutMs));
    if (!setUp(context, timeoutMs) || modbus()->set_socket(context, socket) != 0)
        return nullptr;
    return connection;
}

int ModbusConnection::lastException() const {
    int code = lastError_ - MODBUS_ENOBASE;
    return lastError_ > MODBUS_ENOBASE && code <= modbus_map::kGatewayTargetFailed ? code : 0;
}

std::string ModbusConnection::lastFault(std::string_view link) const {
    if (int exception = lastException())
        return refusal::answeredWithException(link, exception);
    return refusal::linkFault(link, lastError_, timeoutMs_, modbus()->strerror(lastError_));
}

ModbusConnection::~ModbusConnection() {
    modbus()->close(context_);
    modbus()->free(context_);
}

bool ModbusConnection::setUnit(int unit) {
    if (unit == unit_)
        return true;
    if (modbus()->set_slave(context_, unit) != 0)
        return false;
    unit_ = unit;
    return true;
}

bool ModbusConnection::read(int address, int count, uint16_t *registers) {
    ++transactions_;
    if (modbus()->read_registers(context_, address, count, registers) == count)
        return true;
    lastError_ = errno;
    return false;
}

bool ModbusConnection::write(int address, int count, const uint16_t *registers, Repeat repeat) {
    for (int attempt = 0;; ++attempt) {
        ++transactions_;
        int written = count == 1 ? modbus()->write_register(context_, address, registers[0])
                                 : modbus()->write_registers(context_, address, count, registers);
        if (written == count)
            return true;
        lastError_ = errno;
        if (repeat == Repeat::Never || attempt == 1 || !mayHaveBeenLost(lastError_))
            return false;
        // An answer to the first try that comes late must not be taken for
        // the answer to the second.
        modbus()->flush(context_);
    }
}

} // namespace rack
