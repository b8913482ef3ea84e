// The library's reading of what a device answers on links opened from their
// text. Over RTU, on a pty whose other end answers each request with the
// exact bytes the test gives: an answer that is not the request's (another
// unit, another echo, a byte count that is not the registers asked for, a
// broken CRC) is refused as garbled with its reason, and an answer that
// comes after its request's time is never taken for the next request's.
// Over TCP, through a listening socket, as strictly as over a given one; RTU
// frames over TCP, as over a serial line.
#include "link_text.h"
#include "modbus_api.h"
#include "modbus_connection.h"
#include "rtu_exchange.h"
#include "rtu_framing.h"
#include "served_rack.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/socket.h>
#include <termios.h>
#include <unistd.h>

#include <functional>
#include <future>
#include <string>
#include <thread>
#include <vector>

namespace {

// One answer: bytes without their CRC, which the device appends unless told
// not to; `late` holds the answer back until the test releases it.
struct Answer {
    std::vector<uint8_t> bytes;
    bool withCrc = true;
    bool late = false;
};

// Reads one RTU request, whole, from the stream; false when it ends.
bool readRequest(int fd, std::vector<uint8_t> &request) {
    auto readSome = [&](size_t size) {
        while (request.size() < size) {
            uint8_t bytes[300];
            ssize_t got = read(fd, bytes, size - request.size());
            if (got <= 0)
                return false;
            request.insert(request.end(), bytes, bytes + got);
        }
        return true;
    };
    return readSome(7) && readSome(request[1] == 0x10 ? 9u + request[6] : 8u);
}

// The answer's bytes as they go on the line.
std::vector<uint8_t> framed(const Answer &answer) {
    std::vector<uint8_t> frame = answer.bytes;
    if (answer.withCrc) {
        uint16_t crc = rack::modbusCrc(frame.data(), frame.size());
        frame.insert(frame.end(), {uint8_t(crc), uint8_t(crc >> 8)});
    }
    return frame;
}

// A device's end that answers each request with the script's next frame,
// the late one held back until the test releases it.
class ScriptedPeer {
public:
    // Lets the late answer go, and returns once it is on the line.
    void Release() {
        releasedOnce_ = true;
        released_.set_value();
        written_.get_future().wait();
    }

protected:
    explicit ScriptedPeer(std::vector<Answer> script) : script_(std::move(script)) {}
    // Before the thread that answers is joined: a late answer waits no more.
    void letGo() {
        if (!releasedOnce_)
            released_.set_value();
    }
    // Answers on `fd` until the script or the requests end; `drain` returns
    // once what was written is on the library's end.
    void answerOn(int fd, const std::function<void()> &drain) {
        for (const Answer &answer : script_) {
            std::vector<uint8_t> request;
            if (!readRequest(fd, request))
                return;
            const std::vector<uint8_t> frame = framed(answer);
            if (answer.late)
                released_.get_future().wait();
            if (write(fd, frame.data(), frame.size()) != ssize_t(frame.size()))
                return;
            if (answer.late) {
                drain();
                written_.set_value();
            }
        }
    }

private:
    std::vector<Answer> script_;
    std::promise<void> released_, written_;
    bool releasedOnce_ = false;
};

class SerialDevice : public ScriptedPeer {
public:
    explicit SerialDevice(std::vector<Answer> script) : ScriptedPeer(std::move(script)) {
        master_ = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
        if (master_ < 0 || grantpt(master_) != 0 || unlockpt(master_) != 0)
            std::abort();
        name_ = ptsname(master_);
        // Held open so that the device's end never sees a hang-up between
        // the library's opens, and raw from the start: no echo.
        slave_ = open(name_.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
        termios raw{};
        tcgetattr(slave_, &raw);
        cfmakeraw(&raw);
        tcsetattr(slave_, TCSANOW, &raw);
        thread_ = std::thread([this] { serve(); });
    }
    ~SerialDevice() {
        // With no end of the line open, a device still waiting for a request
        // reads a hang-up.
        close(slave_);
        letGo();
        thread_.join();
        close(master_);
    }

    std::unique_ptr<rack::ModbusConnection> Connect(int timeoutMs) {
        auto parsedLink = rack::parseLinkText("rtu:" + name_ +
                                              ",19200,E,8,1,timeout=" + std::to_string(timeoutMs));
        EXPECT_TRUE(parsedLink);
        auto connection = rack::ModbusConnection::open(*parsedLink);
        EXPECT_TRUE(connection) << errno;
        return connection;
    }
    // libmodbus's own context on the line, as a link sets it up.
    modbus_t *Context(const rack::ModbusApi &modbus) {
        modbus_t *context = modbus.new_rtu(name_.c_str(), 19200, 'E', 8, 1);
        if (context &&
            (modbus.set_slave(context, 1) != 0 || modbus.set_response_timeout(context, 2, 0) != 0 ||
             modbus.set_byte_timeout(context, 0, 0) != 0 || modbus.connect(context) != 0)) {
            modbus.free(context);
            return nullptr;
        }
        return context;
    }

private:
    // On the library's end of the line before it sends again.
    void serve() {
        answerOn(master_, [this] { tcdrain(master_); });
    }

    int master_ = -1, slave_ = -1;
    std::string name_;
    std::thread thread_;
};

// Answers to a reset of slot 1: Write Single Register 1020 (0x03FC) := 2,
// to unit 1.
const struct {
    Answer answer;
    const char *reason; // null: accepted
} kResetAnswers[] = {
    {{{1, 0x06, 0x03, 0xFC, 0x00, 0x02}}, nullptr},
    {{{2, 0x06, 0x03, 0xFC, 0x00, 0x02}}, "an answer for unit 2"},
    {{{1, 0x06, 0x03, 0xFD, 0x00, 0x02}}, "a write echo with another address or value"},
    {{{1, 0x06, 0x03, 0xFC, 0x00, 0x01}}, "a write echo with another address or value"},
    {{{1, 0x03, 0x02, 0x00, 0x00}}, "an answer to function 3"},
    {{{1, 0x06, 0x03, 0xFC, 0x00, 0x02, 0x12, 0x34}, false}, "an answer whose CRC is wrong"},
    {{{1, 0x86, 0x04}}, nullptr}, // an exception: refused, but as the device said
};

TEST(RtuAnswers, AnswersNotToTheRequestAreRefusedWithTheirReason) {
    for (const auto &c : kResetAnswers) {
        SerialDevice device({c.answer});
        auto connection = device.Connect(2000);
        ASSERT_TRUE(connection);
        const uint16_t reset = 2;
        bool written = connection->write(1020, 1, &reset, rack::ModbusConnection::Repeat::Never);
        const std::string fault = connection->lastFault("rtu:device");
        if (c.reason) {
            EXPECT_FALSE(written);
            EXPECT_EQ(fault, std::string("no usable answer from rtu:device: ") + c.reason);
        } else if (c.answer.bytes[1] & 0x80) {
            EXPECT_FALSE(written);
            EXPECT_EQ(connection->lastException(), 4) << fault;
        } else {
            EXPECT_TRUE(written) << fault;
        }
    }
}

TEST(RtuAnswers, AReadWhoseByteCountIsNotTheRegistersAskedForIsRefused) {
    for (std::vector<uint8_t> answered :
         {std::vector<uint8_t>{1, 0x03, 0x02, 0, 7}, {1, 0x03, 0x06, 0, 7, 0, 8, 0, 9}}) {
        SerialDevice device({{answered}});
        auto connection = device.Connect(2000);
        ASSERT_TRUE(connection);
        uint16_t registers[2] = {5, 5};
        EXPECT_FALSE(connection->read(8, 2, registers));
        EXPECT_EQ(connection->lastFault("rtu:device"),
                  "no usable answer from rtu:device: a byte count that is not the registers "
                  "asked for");
        EXPECT_EQ(registers[0], 5);
    }
}

// The Windows build's exchange, through libmodbus's raw calls, refuses the
// same answers with the same reasons.
TEST(RtuAnswers, TheExchangeThroughLibmodbusRefusesTheSameAnswers) {
    const rack::ModbusApi *modbus = rack::loadModbusApi();
    ASSERT_TRUE(modbus);
    const uint8_t reset[] = {0x06, 0x03, 0xFC, 0x00, 0x02};
    const uint8_t read[] = {0x03, 0x00, 0x08, 0x00, 0x02};
    struct Case {
        Answer answer;
        const uint8_t *request;
        const char *reason;
    };
    std::vector<Case> cases;
    for (const auto &c : kResetAnswers)
        cases.push_back({c.answer, reset, c.reason});
    cases.push_back(
        {{{1, 0x03, 0x02, 0, 7}}, read, "a byte count that is not the registers asked for"});
    for (const Case &c : cases) {
        SerialDevice device({c.answer});
        modbus_t *context = device.Context(*modbus);
        ASSERT_TRUE(context);
        auto exchange = rack::rawRtuExchange(*modbus, context, 1);
        using Outcome = rack::ModbusExchange::Outcome;
        const Outcome outcome = exchange->exchange(c.request, 5, 2000);
        if (c.reason) {
            EXPECT_EQ(outcome, Outcome::Garbled) << c.reason;
            EXPECT_EQ(exchange->why(), c.reason);
        } else {
            EXPECT_EQ(outcome, c.answer.bytes[1] & 0x80 ? Outcome::Exception : Outcome::Answered)
                << exchange->why();
        }
        modbus->close(context);
        modbus->free(context);
    }
}

// Without a transaction identifier the late answer to the first read looks
// just like an answer to the second; the line is emptied before each request.
TEST(RtuAnswers, AnAnswerThatComesLateIsNotTakenForTheNextRequests) {
    SerialDevice device({{{1, 0x03, 0x04, 0, 1, 0, 2}, true, true}, {{1, 0x03, 0x04, 0, 3, 0, 4}}});
    auto connection = device.Connect(200);
    ASSERT_TRUE(connection);
    uint16_t registers[2] = {};
    EXPECT_FALSE(connection->read(8, 2, registers));
    EXPECT_EQ(connection->lastError(), ETIMEDOUT);
    device.Release();
    ASSERT_TRUE(connection->read(8, 2, registers)) << connection->lastFault("rtu:device");
    EXPECT_EQ(registers[0], 3);
    EXPECT_EQ(registers[1], 4);
}

// A transparent serial server's end: on one TCP connection, each request
// (an RTU frame) answered with the script's frame, the late one held back
// until the test releases it.
class SerialServer : public ScriptedPeer {
public:
    explicit SerialServer(std::vector<Answer> script) : ScriptedPeer(std::move(script)) {
        listener_ = rack_test::loopbackListener(&port_);
        thread_ = std::thread([this] {
            int peer = accept(listener_, nullptr, nullptr);
            // Loopback delivers what was written before write returns.
            answerOn(peer, [] {});
            close(peer);
        });
    }
    ~SerialServer() {
        letGo();
        thread_.join();
        close(listener_);
    }
    std::unique_ptr<rack::ModbusConnection> Connect(int timeoutMs) {
        auto parsedLink = rack::parseLinkText("rtuovertcp:127.0.0.1:" + std::to_string(port_) +
                                              ",timeout=" + std::to_string(timeoutMs));
        EXPECT_TRUE(parsedLink);
        auto connection = rack::ModbusConnection::open(*parsedLink);
        EXPECT_TRUE(connection) << errno;
        return connection;
    }

private:
    int listener_ = -1, port_ = 0;
    std::thread thread_;
};

// RTU over TCP frames and checks its answers as a serial line does: the
// same refusals with the same reasons, and a late answer dropped before the
// next request.
TEST(RtuOverTcpAnswers, TheSameAnswersAreRefusedAndALateOneIsNeverTaken) {
    for (const auto &c : kResetAnswers) {
        SerialServer server({c.answer});
        auto connection = server.Connect(2000);
        ASSERT_TRUE(connection);
        const uint16_t reset = 2;
        bool written = connection->write(1020, 1, &reset, rack::ModbusConnection::Repeat::Never);
        const std::string fault = connection->lastFault("rtuovertcp:server");
        if (c.reason)
            EXPECT_EQ(fault, std::string("no usable answer from rtuovertcp:server: ") + c.reason);
        else if (c.answer.bytes[1] & 0x80)
            EXPECT_EQ(connection->lastException(), 4) << fault;
        else
            EXPECT_TRUE(written) << fault;
    }
    SerialServer server({{{1, 0x03, 0x04, 0, 1, 0, 2}, true, true}, {{1, 0x03, 0x04, 0, 3, 0, 4}}});
    auto connection = server.Connect(200);
    ASSERT_TRUE(connection);
    uint16_t registers[2] = {};
    EXPECT_FALSE(connection->read(8, 2, registers));
    EXPECT_EQ(connection->lastError(), ETIMEDOUT);
    server.Release();
    ASSERT_TRUE(connection->read(8, 2, registers)) << connection->lastFault("rtuovertcp:server");
    EXPECT_EQ(registers[0], 3);
    EXPECT_EQ(registers[1], 4);
}

// A link opened from its text checks the answers as strictly as one over a
// given socket: an echo of another value is refused, not taken.
TEST(TcpAnswers, ALinkOpenedFromItsTextChecksTheAnswersAsOverAGivenSocket) {
    int port = 0;
    int listener = rack_test::loopbackListener(&port);
    std::thread device([listener] {
        int peer = accept(listener, nullptr, nullptr);
        uint8_t request[12];
        if (read(peer, request, sizeof request) == ssize_t(sizeof request)) {
            request[11] ^= 1; // the value written, changed
            EXPECT_EQ(write(peer, request, sizeof request), ssize_t(sizeof request));
        }
        uint8_t rest;
        EXPECT_EQ(read(peer, &rest, 1), 0); // until the link closes
        close(peer);
    });
    {
        auto connection = rack::ModbusConnection::open(
            *rack::parseLinkText("tcp:127.0.0.1:" + std::to_string(port) + ",timeout=2000"));
        ASSERT_TRUE(connection);
        const uint16_t reset = 2;
        EXPECT_FALSE(connection->write(1020, 1, &reset, rack::ModbusConnection::Repeat::Never));
        EXPECT_EQ(connection->lastFault("tcp:device"),
                  "no usable answer from tcp:device: a write echo with another address or value");
    }
    device.join();
    close(listener);
}

} // namespace
