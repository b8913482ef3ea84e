// One Modbus connection (TCP or RTU) to a device that speaks the rack's
// register map, with every transaction bounded in time: libmodbus connects
// and sets the serial device up, and each request goes through an exchange
// of ours (modbus_exchange.h), which checks every answer.
#pragma once

#include "link_text.h"
#include "modbus_exchange.h"

#include <cerrno>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

typedef struct _modbus modbus_t;

namespace rack {

// The time allowed for one answer: 500 ms over TCP; over RTU what the
// longest request and answer take at the baud rate, plus 50 ms, and never
// under 100 ms; ",timeout=MS" in the link text sets it outright.
int responseTimeoutMs(const LinkSpec &linkSpec);

// The errno of a TCP link whose host name has no address (never one that a
// TCP connect gives).
inline constexpr int kHostNotFound = EDESTADDRREQ;

class ModbusConnection {
public:
    // Connects within the response timeout (TCP) or sets the serial device
    // up; null, with errno saying why, if that fails (kModbusNotLoaded:
    // libmodbus could not be loaded; kHostNotFound: no address for the host).
    static std::unique_ptr<ModbusConnection> open(const LinkSpec &linkSpec);
    // Modbus TCP over a socket that is already connected to the device, as
    // a test or fuzz target gives it; the connection closes it.
    static std::unique_ptr<ModbusConnection> overSocket(int socket, int timeoutMs);
    ~ModbusConnection();
    ModbusConnection(const ModbusConnection &) = delete;
    ModbusConnection &operator=(const ModbusConnection &) = delete;

    // A write whose repetition leaves the device as one write would
    // (setting registers to values) may be sent a second time when the first
    // got no usable answer; a command (refresh, reset) is sent once.
    enum class Repeat { Never, Once };

    // The unit identifier (slave address) the next requests go to;
    // kDefaultUnit, the rack's own, until changed.
    static constexpr int kDefaultUnit = 1;
    bool setUnit(int unit);

    // Reads are never repeated. False on a Modbus exception or any fault
    // (no answer in time, a garbled or foreign answer, a broken connection).
    bool read(int address, int count, uint16_t *registers);
    // The same of input registers (Read Input Registers, 0x04).
    bool readInput(int address, int count, uint16_t *registers);
    bool write(int address, int count, const uint16_t *registers, Repeat repeat);

    // One request of any function (Read Device Identification among them),
    // never repeated: how it went; with Answered the answer's PDU is in
    // `answer`, with Exception its code in lastException().
    ModbusExchange::Outcome ask(const uint8_t *pdu, size_t length, std::vector<uint8_t> &answer);

    // The errno of the last failed transaction: ETIMEDOUT (no answer),
    // ECONNRESET (a lost connection), EMBBADDATA (a garbled or foreign
    // answer) or a Modbus exception's (EMBXILADD and its kin).
    int lastError() const { return lastError_; }
    // The Modbus exception code (0x01 to 0x0B) that refused the last
    // failed transaction; 0 when it failed otherwise.
    int lastException() const;
    // Why the last transaction failed: the exception the device answered
    // with, no answer in time, a lost connection, a garbled answer.
    std::string lastFault(std::string_view link) const;
    int timeoutMs() const { return timeoutMs_; }
    // The time the next answers may take, from now on.
    void setTimeoutMs(int timeoutMs) { timeoutMs_ = timeoutMs; }
    // Requests sent so far, each attempt counted.
    long transactions() const { return transactions_; }
    // The bytes of the last request and of its answer as they went on the
    // link, framing included (the answer's empty when none came).
    const std::vector<uint8_t> &sentFrame() const;
    const std::vector<uint8_t> &receivedFrame() const;

private:
    ModbusConnection(modbus_t *context, int timeoutMs) : context_(context), timeoutMs_(timeoutMs) {}
    // The exchange every request goes through, set before open() or
    // overSocket() hands the connection out: every answer is checked there
    // rather than by libmodbus, which takes an echo of another address,
    // value or unit.
    void exchangeOverTcp();
    void exchangeOverRtu(int baud);
    // Whether the registers lie at or below 65535; a request past it would
    // wrap to register 0, and is not sent (lastFault() says why).
    bool inAddressSpace(int address, int count);
    // One request through exchange_; the result as read() and write() give it.
    bool transaction(const uint8_t *pdu, size_t length, uint16_t *registers, int count);
    bool readTable(uint8_t function, int address, int count, uint16_t *registers);

    modbus_t *context_;
    int timeoutMs_;
    int lastError_ = 0;
    std::unique_ptr<ModbusExchange> exchange_; // never null once handed out
    std::string garbled_;                      // what was wrong with the last garbled answer
    std::string outside_; // the last request's registers, where they lay past 65535
    bool notModbus_ = false;
    ModbusExchange::Outcome outcome_ = ModbusExchange::Outcome::NoAnswer;
    int unit_ = 1;
    long transactions_ = 0;
};

} // namespace rack
