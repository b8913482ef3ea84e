// Which transactions the link sends again: a write of values whose answer
// was lost, once; never a read, a command, or a write the device refused.
// The device is a scripted peer on a socket pair that answers each request
// as the test says and counts them.
#include "modbus_connection.h"
#include "rack_blocks_link.h"
#include "profile_reader.h"
#include "register_map.h"

#include <gtest/gtest.h>

#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

namespace map = rack::modbus_map;

enum class Answer {
    Right,            // the standard answer
    WrongTransaction, // an answer to some other request: garbled for the link
    Refuse,           // exception 3
};

// Reads each request whole, answers it as scripted, and stops at the end of
// the script or when the link closes the socket.
class ScriptedDevice {
public:
    explicit ScriptedDevice(std::vector<Answer> script) : script_(std::move(script)) {
        int sockets[2];
        if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sockets) != 0)
            std::abort();
        linkSide_ = sockets[0];
        deviceSide_ = sockets[1];
        thread_ = std::thread([this] { serve(); });
    }
    ~ScriptedDevice() {
        thread_.join();
        close(deviceSide_);
    }

    // The link's end; the connection made over it closes it.
    int linkSide() const { return linkSide_; }
    // The function codes of the requests that came, once the link is gone.
    std::vector<int> requests() {
        thread_.join();
        thread_ = std::thread([] {});
        return functions_;
    }

private:
    bool readWhole(uint8_t *buffer, size_t size) {
        for (size_t got = 0; got < size;) {
            ssize_t count = read(deviceSide_, buffer + got, size - got);
            if (count <= 0)
                return false;
            got += static_cast<size_t>(count);
        }
        return true;
    }

    void serve() {
        for (Answer answer : script_) {
            uint8_t request[260];
            if (!readWhole(request, 7))
                return;
            size_t length = size_t(request[4] << 8 | request[5]) - 1;
            if (length > sizeof request - 7 || !readWhole(request + 7, length))
                return;
            const uint8_t function = request[7];
            functions_.push_back(function);
            std::vector<uint8_t> pdu;
            if (answer == Answer::Refuse) {
                pdu = {uint8_t(function | 0x80), map::kIllegalDataValue};
            } else if (function == 0x03) {
                // Slot 1's identity, or zeros for any other read.
                int address = request[8] << 8 | request[9], count = request[11];
                uint16_t registers[125] = {};
                if (address == map::blockBase(1))
                    map::encodeIdentity(rack::ModuleType{"AO voltage", 4, -10, 10, "V"}, registers);
                pdu = {function, uint8_t(2 * count)};
                for (int i = 0; i < count; ++i)
                    pdu.insert(pdu.end(), {uint8_t(registers[i] >> 8), uint8_t(registers[i])});
            } else {
                pdu.assign(request + 7, request + 12); // the echo of 0x06 and 0x10
            }
            std::vector<uint8_t> reply(request, request + 7);
            if (answer == Answer::WrongTransaction)
                reply[1] ^= 0x55;
            reply[4] = 0;
            reply[5] = uint8_t(pdu.size() + 1);
            reply.insert(reply.end(), pdu.begin(), pdu.end());
            if (write(deviceSide_, reply.data(), reply.size()) != ssize_t(reply.size()))
                return;
        }
    }

    std::vector<Answer> script_;
    std::vector<int> functions_;
    int linkSide_ = -1, deviceSide_ = -1;
    std::thread thread_;
};

struct Case {
    const char *what;
    std::vector<Answer> script;
    bool (*call)(rack::ProfileLink &);
    bool result;
    std::vector<int> requests; // function codes, in order
};

TEST(LinkRetry, OnlyAWriteOfValuesWhoseAnswerWasLostIsSentAgain) {
    using enum Answer;
    const Case cases[] = {
        {"a write answered garbled, then right",
         {Right, WrongTransaction, Right},
         [](rack::ProfileLink &l) { return l.writeOutput(1, 2, 4, 2.5f); },
         true,
         {3, 16, 16}},
        {"a write answered garbled twice",
         {Right, WrongTransaction, WrongTransaction, Right},
         [](rack::ProfileLink &l) { return l.writeSafeValue(1, 0, 4, 1.0f); },
         false,
         {3, 16, 16}},
        {"a write refused",
         {Right, Refuse, Right},
         [](rack::ProfileLink &l) { return l.writePowerOnValue(1, 0, 4, 1.0f); },
         false,
         {3, 16}},
        {"watchdog settings answered garbled",
         {WrongTransaction, Right},
         [](rack::ProfileLink &l) { return l.setWatchdogConfig(1, 1, 50, 0); },
         true,
         {16, 16}},
        {"a read answered garbled",
         {Right, WrongTransaction, Right},
         [](rack::ProfileLink &l) {
             float value;
             return l.readOutput(1, 0, 4, &value);
         },
         false,
         {3, 3}},
        {"the identity read answered garbled",
         {WrongTransaction, Right},
         [](rack::ProfileLink &l) { return l.writeOutput(1, 0, 4, 1.0f); },
         false,
         {3}},
        {"a reset answered garbled",
         {WrongTransaction, Right},
         [](rack::ProfileLink &l) { return l.resetWatchdog(1); },
         false,
         {6}},
        {"a refresh answered garbled",
         {WrongTransaction, Right},
         [](rack::ProfileLink &l) { return l.refreshWatchdog(1); },
         false,
         {6}},
    };
    for (const Case &c : cases) {
        ScriptedDevice device(c.script);
        {
            rack::RackBlocksLink link(*rack::builtinProfile("trelvik"),
                                      rack::ModbusConnection::overSocket(device.linkSide(), 2000));
            EXPECT_EQ(c.call(link), c.result) << c.what;
        }
        EXPECT_EQ(device.requests(), c.requests) << c.what;
    }
}

} // namespace

namespace {

TEST(LinkRetry, ResponseTimeByLink) {
    const std::pair<const char *, int> cases[] = {
        {"tcp:127.0.0.1", 500},
        {"tcp:127.0.0.1,timeout=40", 40},
        // 256 characters each way at 11 bits a character: 293.3 ms, plus 50.
        {"rtu:/dev/ttyS0", 344},
        {"rtu:/dev/ttyS0,9600,N,8,1", 584},  // 10 bits: 533.3 ms
        {"rtu:/dev/ttyS0,300,N,7,1", 15410}, // 9 bits: 15.36 s
        {"rtu:/dev/ttyS0,115200", 100},      // never under 100 ms
        {"rtu:/dev/ttyS0,1200,E,8,2,timeout=5000", 5000},
    };
    for (const auto &[text, milliseconds] : cases)
        EXPECT_EQ(rack::responseTimeoutMs(*rack::parseLinkText(text)), milliseconds) << text;
}

} // namespace
