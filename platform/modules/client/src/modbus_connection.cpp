#include "modbus_connection.h"

#include "frame_record.h"
#include "modbus_api.h"
#include "refusal.h"
#include "modbus_protocol.h"
#include "register_address.h"
#include "rtu_exchange.h"
#include "rtu_over_tcp_exchange.h"
#include "tcp_exchange.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <string>
#include <vector>

#ifdef _WIN32
#include <ws2tcpip.h>
#else
#include <netdb.h>
#include <sys/socket.h>
#endif

namespace rack {

namespace {

constexpr int kTcpResponseTimeoutMs = 500;
constexpr int kMinRtuResponseTimeoutMs = 100;
constexpr int kMaxRtuFrameBytes = 256;

// Null if libmodbus cannot be loaded.
const ModbusApi *modbus() {
    static const ModbusApi *loaded = loadModbusApi();
    return loaded;
}

// A write that got no usable answer may not have reached the device; one
// that was refused with an exception, or whose connection broke, did not
// leave the device unsure and is not sent again.
bool mayHaveBeenLost(int error) {
    return error == ETIMEDOUT || error == EMBBADDATA;
}

// The device's unit and the time allowed for an answer: with no byte
// timeout it bounds the whole answer, however slowly its bytes come.
bool setUp(modbus_t *context, int timeoutMs) {
    return modbus()->set_slave(context, ModbusConnection::kDefaultUnit) == 0 &&
           modbus()->set_response_timeout(context, static_cast<uint32_t>(timeoutMs / 1000),
                                          static_cast<uint32_t>(timeoutMs % 1000) * 1000) == 0 &&
           modbus()->set_byte_timeout(context, 0, 0) == 0;
}

// Whether the host has an address at all: libmodbus says "connection
// refused" for a name that does not resolve, which would send whoever reads
// it looking for a server that is down. Asked only after a failed connect,
// when the system's socket layer is up on every system.
bool hostResolves(const std::string &host) {
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo *found = nullptr;
    if (getaddrinfo(host.c_str(), nullptr, &hints, &found) != 0)
        return false;
    freeaddrinfo(found);
    return true;
}

} // namespace

int responseTimeoutMs(const LinkSpec &linkSpec) {
    if (linkSpec.timeoutMs)
        return *linkSpec.timeoutMs;
    if (linkSpec.kind == LinkSpec::Kind::Tcp)
        return kTcpResponseTimeoutMs;
    int bitsPerCharacter =
        1 + linkSpec.dataBits + (linkSpec.parity == 'N' ? 0 : 1) + linkSpec.stopBits;
    // The longest request and the longest answer, rounded up to a millisecond.
    int64_t bits = 2 * int64_t{kMaxRtuFrameBytes} * bitsPerCharacter * 1000;
    int64_t framesMs = (bits + linkSpec.baud - 1) / linkSpec.baud;
    // Through a serial server the network's time comes on top of the line's.
    const int lowest = linkSpec.kind == LinkSpec::Kind::RtuOverTcp ? kTcpResponseTimeoutMs
                                                                   : kMinRtuResponseTimeoutMs;
    return static_cast<int>(std::max<int64_t>(lowest, framesMs + 50));
}

std::unique_ptr<ModbusConnection> ModbusConnection::open(const LinkSpec &linkSpec) {
    if (!modbus()) {
        errno = kModbusNotLoaded; // the reason the caller gives
        return nullptr;
    }
    modbus_t *context = nullptr;
    const bool overTcp =
        linkSpec.kind == LinkSpec::Kind::Tcp || linkSpec.kind == LinkSpec::Kind::RtuOverTcp;
    if (overTcp) {
        // The protocol-independent form takes names and IPv6 addresses too;
        // libmodbus only connects an RTU-over-TCP link, whose frames are
        // made here.
        context =
            modbus()->new_tcp_pi(linkSpec.host.c_str(), std::to_string(linkSpec.port).c_str());
    } else if (linkSpec.kind == LinkSpec::Kind::Rtu) {
        context = modbus()->new_rtu(serialDeviceName(linkSpec.device).c_str(), linkSpec.baud,
                                    linkSpec.parity, linkSpec.dataBits, linkSpec.stopBits);
    }
    if (!context)
        return nullptr;
    int timeoutMs = responseTimeoutMs(linkSpec);
    std::unique_ptr<ModbusConnection> connection(new ModbusConnection(context, timeoutMs));
    // The response timeout bounds the TCP connect as well.
    clearLinkError();
    if (!setUp(context, timeoutMs) || modbus()->connect(context) != 0) {
        const int error = linkError();
        errno = overTcp && !hostResolves(linkSpec.host) ? kHostNotFound : error;
        return nullptr;
    }
    if (linkSpec.kind == LinkSpec::Kind::Tcp)
        connection->exchangeOverTcp();
    else if (linkSpec.kind == LinkSpec::Kind::RtuOverTcp)
        connection->exchange_ = std::make_unique<RtuOverTcpExchange>(
            modbus()->get_socket(context), connection->unit_, linkSpec.baud);
    else
        connection->exchangeOverRtu(linkSpec.baud);
    if (linkSpec.unit && !connection->setUnit(*linkSpec.unit))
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
    connection->exchangeOverTcp();
    return connection;
}

int ModbusConnection::lastException() const {
    int code = lastError_ - MODBUS_ENOBASE;
    return lastError_ > MODBUS_ENOBASE && code <= kLastModbusException ? code : 0;
}

void ModbusConnection::exchangeOverTcp() {
    exchange_ = std::make_unique<TcpExchange>(modbus()->get_socket(context_), unit_);
}

void ModbusConnection::exchangeOverRtu(int baud) {
    exchange_ = rtuExchange(*modbus(), context_, unit_, baud);
}

bool ModbusConnection::transaction(const uint8_t *pdu, size_t length, uint16_t *registers,
                                   int count) {
    garbled_.clear();
    notModbus_ = false;
    const auto sentAt = std::chrono::system_clock::now();
    outcome_ = exchange_->exchange(pdu, length, timeoutMs_);
    recordFrame(true, exchange_->sentFrame(), sentAt);
    recordFrame(false, exchange_->receivedFrame(), std::chrono::system_clock::now());
    switch (outcome_) {
    case ModbusExchange::Outcome::Answered:
        for (int i = 0; registers && i < count; ++i)
            registers[i] = static_cast<uint16_t>(exchange_->answer()[2 + 2 * i] << 8 |
                                                 exchange_->answer()[3 + 2 * i]);
        return true;
    case ModbusExchange::Outcome::Exception:
        lastError_ = MODBUS_ENOBASE + exchange_->exception();
        return false;
    case ModbusExchange::Outcome::NotModbus:
        notModbus_ = true;
        [[fallthrough]];
    case ModbusExchange::Outcome::Garbled:
        lastError_ = EMBBADDATA;
        garbled_ = exchange_->why();
        return false;
    case ModbusExchange::Outcome::NoAnswer:
        lastError_ = ETIMEDOUT;
        return false;
    case ModbusExchange::Outcome::Lost:
        break;
    }
    lastError_ = ECONNRESET;
    return false;
}

std::string ModbusConnection::lastFault(std::string_view link) const {
    if (!outside_.empty())
        return outside_;
    if (int exception = lastException())
        return refusal::answeredWithException(link, exception, unit_);
    if (notModbus_)
        return refusal::notModbus(link);
    if (!garbled_.empty())
        return refusal::linkFault(link, EPROTO, timeoutMs_, garbled_);
    if (lastError_ == EMBBADDATA)
        return refusal::notModbus(link);
    return refusal::linkFault(link, lastError_, timeoutMs_, linkErrorText(*modbus(), lastError_));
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
    exchange_->setUnit(unit);
    return true;
}

ModbusExchange::Outcome ModbusConnection::ask(const uint8_t *pdu, size_t length,
                                              std::vector<uint8_t> &answer) {
    ++transactions_;
    outside_.clear();
    answer.clear();
    if (transaction(pdu, length, nullptr, 0))
        answer = exchange_->answer();
    return outcome_;
}

bool ModbusConnection::inAddressSpace(int address, int count) {
    outside_.clear();
    if (rack::inAddressSpace(address, count))
        return true;
    outside_ = pastAddressSpace(address, count);
    lastError_ = EINVAL;
    return false;
}

bool ModbusConnection::readTable(uint8_t function, int address, int count, uint16_t *registers) {
    if (!inAddressSpace(address, count))
        return false;
    ++transactions_;
    const uint8_t pdu[] = {function, static_cast<uint8_t>(address >> 8),
                           static_cast<uint8_t>(address), static_cast<uint8_t>(count >> 8),
                           static_cast<uint8_t>(count)};
    return transaction(pdu, sizeof pdu, registers, count);
}

bool ModbusConnection::read(int address, int count, uint16_t *registers) {
    return readTable(0x03, address, count, registers);
}

bool ModbusConnection::readInput(int address, int count, uint16_t *registers) {
    return readTable(0x04, address, count, registers);
}

const std::vector<uint8_t> &ModbusConnection::sentFrame() const {
    return exchange_->sentFrame();
}

const std::vector<uint8_t> &ModbusConnection::receivedFrame() const {
    return exchange_->receivedFrame();
}

bool ModbusConnection::write(int address, int count, const uint16_t *registers, Repeat repeat) {
    if (!inAddressSpace(address, count))
        return false;
    std::vector<uint8_t> pdu = {static_cast<uint8_t>(count == 1 ? 0x06 : 0x10),
                                static_cast<uint8_t>(address >> 8), static_cast<uint8_t>(address)};
    if (count != 1) {
        pdu.insert(pdu.end(), {static_cast<uint8_t>(count >> 8), static_cast<uint8_t>(count),
                               static_cast<uint8_t>(2 * count)});
    }
    for (int i = 0; i < count; ++i)
        pdu.insert(pdu.end(),
                   {static_cast<uint8_t>(registers[i] >> 8), static_cast<uint8_t>(registers[i])});
    // An answer to the first try that comes late is never taken for the
    // answer to the second: over TCP it is skipped by its transaction, over
    // RTU flushed by the exchange before each request.
    for (int attempt = 0;; ++attempt) {
        ++transactions_;
        if (transaction(pdu.data(), pdu.size(), nullptr, 0))
            return true;
        if (repeat == Repeat::Never || attempt == 1 || !mayHaveBeenLost(lastError_))
            return false;
    }
}

} // namespace rack
