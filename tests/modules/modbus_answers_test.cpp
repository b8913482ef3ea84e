// The link's reading of what a device answers, one canned answer at a time
// over a socket pair: an answer that arrives whole but holds what no module
// could is refused as garbled, and the result is left as it was.
#include "rack_blocks_link.h"
#include "profile_reader.h"
#include "register_map.h"

#include <gtest/gtest.h>

#include <sys/socket.h>
#include <unistd.h>

#include <cstring>
#include <limits>
#include <string>
#include <vector>

namespace {

namespace map = rack::modbus_map;

// The device's answers, queued whole before the call: each a PDU in its
// MBAP header, transactions numbered from 1.
class CannedDevice {
public:
    CannedDevice() { EXPECT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sockets_), 0); }
    ~CannedDevice() { close(sockets_[1]); }

    // The PDU in its header, or, given `raw`, those bytes as they stand.
    void Answer(const std::vector<uint8_t> &pdu, std::vector<uint8_t> raw = {}) {
        std::vector<uint8_t> frame = std::move(raw);
        if (frame.empty()) {
            ++transaction_;
            const uint16_t length = static_cast<uint16_t>(pdu.size() + 1);
            frame = {uint8_t(transaction_ >> 8), uint8_t(transaction_), 0,         0,
                     uint8_t(length >> 8),       uint8_t(length),       map::kUnit};
            frame.insert(frame.end(), pdu.begin(), pdu.end());
        }
        EXPECT_EQ(write(sockets_[1], frame.data(), frame.size()), ssize_t(frame.size()));
    }
    void Raw(const std::string &bytes) {
        Answer({}, std::vector<uint8_t>(bytes.begin(), bytes.end()));
    }
    void Registers(const std::vector<uint16_t> &words) {
        std::vector<uint8_t> pdu = {0x03, uint8_t(2 * words.size())};
        for (uint16_t word : words) {
            pdu.push_back(uint8_t(word >> 8));
            pdu.push_back(uint8_t(word));
        }
        Answer(pdu);
    }
    void Identity(const rack::ModuleType &type) {
        uint16_t words[map::kIdentityCount];
        map::encodeIdentity(type, words);
        Registers({words, words + map::kIdentityCount});
    }
    void Float(float value) {
        uint16_t words[2];
        map::encodeFloat(value, words);
        Registers({words[0], words[1]});
    }

    // The link over the answers queued so far; nothing more comes after them.
    rack::RackBlocksLink Link() {
        shutdown(sockets_[1], SHUT_WR);
        rack::RackBlocksLink link(*rack::builtinProfile("trelvik"),
                                  rack::ModbusConnection::overSocket(sockets_[0], 1000));
        link.setName("tcp:device");
        return link;
    }

private:
    int sockets_[2] = {-1, -1};
    uint16_t transaction_ = 0;
};

const rack::ModuleType kVoltage = *rack::defaultLayout()[1];

TEST(ModbusAnswers, AValueInsideTheRangeIsTheResult) {
    CannedDevice device;
    device.Identity(kVoltage);
    device.Float(-2.5f);
    float value = 0;
    EXPECT_TRUE(device.Link().readOutput(1, 3, 4, &value));
    EXPECT_EQ(value, -2.5f);
}

TEST(ModbusAnswers, AValueNoModuleOfTheTypeHoldsIsRefused) {
    for (float answered : {10.5f, -1e9f, std::numeric_limits<float>::quiet_NaN(),
                           std::numeric_limits<float>::infinity()}) {
        CannedDevice device;
        device.Identity(kVoltage);
        device.Float(answered);
        rack::RackBlocksLink link = device.Link();
        float value = 7.0f;
        EXPECT_FALSE(link.readSafeValue(1, 0, 4, &value)) << answered;
        EXPECT_EQ(value, 7.0f);
        EXPECT_EQ(link.refusal().rfind("no usable answer from tcp:device: ", 0), 0u)
            << link.refusal();
    }
}

// Bytes that are no Modbus at all are said to be so, apart from no answer.
TEST(ModbusAnswers, AnAnswerThatIsNotModbusIsSaidToBe) {
    CannedDevice device;
    device.Raw("HTTP/1.0 400 Bad Request\r\nContent-Length: 0\r\n\r\n");
    rack::RackBlocksLink link = device.Link();
    float value = 7.0f;
    EXPECT_FALSE(link.readOutput(1, 0, 4, &value));
    EXPECT_EQ(link.refusal(), "tcp:device answered with something that is not Modbus");
    EXPECT_EQ(value, 7.0f);
}

// Answers checked as strictly as the served rack checks requests: one that
// is not the request's (unit, echo, length, count) is refused with its
// reason; a late answer to an earlier transaction is skipped.
TEST(ModbusAnswers, AnswersNotToTheRequestAreRefusedAndLateOnesSkipped) {
    // Reset of slot 1: Write Single Register 1020 (0x03FC) := 2.
    const struct {
        std::vector<uint8_t> bytes;
        const char *refusal; // null: accepted
    } cases[] = {
        {{0, 1, 0, 0, 0, 6, 1, 0x06, 0x03, 0xFC, 0x00, 0x02}, nullptr},
        {{0, 0, 0, 0, 0, 6, 1, 0x06, 0x03, 0xFC, 0x00, 0x02,
          0, 1, 0, 0, 0, 6, 1, 0x06, 0x03, 0xFC, 0x00, 0x02},
         nullptr},
        {{0, 1, 0, 0, 0, 6, 1, 0x06, 0x03, 0xFD, 0x00, 0x02},
         "no usable answer from tcp:device: a write echo with another address or value"},
        {{0, 1, 0, 0, 0, 6, 1, 0x06, 0x03, 0xFC, 0x00, 0x01},
         "no usable answer from tcp:device: a write echo with another address or value"},
        {{0, 1, 0, 0, 0, 6, 2, 0x06, 0x03, 0xFC, 0x00, 0x02},
         "no usable answer from tcp:device: an answer for unit 2"},
        {{0, 1, 0, 0, 0, 7, 1, 0x06, 0x03, 0xFC, 0x00, 0x02, 0x00},
         "no usable answer from tcp:device: a write echo with another address or value"},
        {{0, 1, 0, 0, 0, 6, 1, 0x03, 0x03, 0xFC, 0x00, 0x02},
         "no usable answer from tcp:device: an answer to function 3"},
        {{0, 1, 0, 1, 0, 6, 1, 0x06, 0x03, 0xFC, 0x00, 0x02},
         "tcp:device answered with something that is not Modbus"},
    };
    for (const auto &c : cases) {
        CannedDevice device;
        device.Raw(std::string(c.bytes.begin(), c.bytes.end()));
        rack::RackBlocksLink link = device.Link();
        EXPECT_EQ(link.resetWatchdog(1), c.refusal == nullptr) << link.refusal();
        if (c.refusal) {
            EXPECT_EQ(link.refusal(), c.refusal);
        }
    }
    // A read whose byte count is not the registers asked for.
    CannedDevice device;
    device.Answer({0x03, 0x04, 0, 1, 0, 4, 0, 0, 0, 0, 0, 0, 0, 0});
    rack::RackBlocksLink link = device.Link();
    float value = 0;
    EXPECT_FALSE(link.readOutput(1, 0, 4, &value));
    EXPECT_EQ(link.refusal(),
              "no usable answer from tcp:device: a byte count that is not the registers asked for");
}

TEST(ModbusAnswers, WatchdogSettingsNoModuleTakesAreRefused) {
    for (std::vector<uint16_t> answered : {std::vector<uint16_t>{2, 50, 0}, {1, 50, 3}}) {
        CannedDevice device;
        device.Registers(answered);
        rack::RackBlocksLink link = device.Link();
        int enable = -1, mode = -1;
        uint32_t timeout = 9;
        EXPECT_FALSE(link.getWatchdogConfig(1, &enable, &timeout, &mode));
        EXPECT_EQ(enable, -1);
        EXPECT_EQ(timeout, 9u);
        EXPECT_NE(link.refusal().find("watchdog"), std::string::npos) << link.refusal();
    }
}

// Exceptions that mean nothing for a read are reported as the device said
// them, by number and in words: the identity put the channel inside the module, so a refused
// address is no channel outside it, a read has no value to refuse, and the safe state refuses
// writes only.
TEST(ModbusAnswers, ExceptionsToAReadAreReportedAsTheDeviceSaidThem) {
    const struct {
        int exception;
        const char *words;
    } cases[] = {
        {map::kIllegalFunction, "1 (0x01): the device does not know the function asked for"},
        {map::kIllegalDataAddress, "2 (0x02): the address is not in the device's register map"},
        {map::kIllegalDataValue, "3 (0x03): the device does not take the value or count sent"},
        {0x0A, "10 (0x0A): the gateway has no path to unit 1"},
        {0x0B, "11 (0x0B): the gateway got no answer from unit 1 (is the unit identifier right?)"},
    };
    for (const auto &c : cases) {
        CannedDevice device;
        device.Identity(kVoltage);
        device.Answer({0x83, static_cast<uint8_t>(c.exception)});
        rack::RackBlocksLink link = device.Link();
        float value = 0;
        EXPECT_FALSE(link.readOutput(1, 0, 4, &value));
        EXPECT_EQ(link.refusal(),
                  std::string("tcp:device answered with Modbus exception ") + c.words);
    }
}

// A device failure is the module's memory: not readable for the moment when
// a read is refused, not stored when a write is.
TEST(ModbusAnswers, ADeviceFailureIsMemoryNotReadOrNotStored) {
    {
        CannedDevice device;
        device.Identity(kVoltage);
        device.Answer({0x83, map::kServerDeviceFailure});
        rack::RackBlocksLink link = device.Link();
        float value = 0;
        EXPECT_FALSE(link.readPowerOnValue(1, 0, 4, &value));
        EXPECT_EQ(link.refusal(), "memory could not be read by the module in slot 1");
    }
    {
        CannedDevice device;
        device.Answer({0x83, map::kServerDeviceFailure});
        rack::RackBlocksLink link = device.Link();
        int enable = 0, mode = 0;
        uint32_t timeout = 0;
        EXPECT_FALSE(link.getWatchdogConfig(1, &enable, &timeout, &mode));
        EXPECT_EQ(link.refusal(), "memory could not be read by the module in slot 1");
    }
    {
        CannedDevice device;
        device.Answer({0x86, map::kServerDeviceFailure});
        rack::RackBlocksLink link = device.Link();
        EXPECT_FALSE(link.resetWatchdog(1));
        EXPECT_EQ(link.refusal(), "memory could not be stored by the module in slot 1");
    }
}

} // namespace
