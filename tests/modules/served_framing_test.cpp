// The served rack's framing and answers without sockets: Modbus TCP by the
// MBAP length, pipelined; Modbus RTU by function code, counts and silence on
// a line shared with other slaves; every function answered as the protocol
// says.
#include "modbus_frames.h"
#include "modbus_responder.h"
#include "rack_server.h"
#include "rtu_framing.h"
#include "tcp_framing.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using rack_test::Bytes;
using rack_test::rtu;

Bytes hex(const std::string &text) {
    Bytes bytes;
    for (size_t i = 0; i + 1 < text.size();) {
        if (text[i] == ' ') {
            ++i;
            continue;
        }
        bytes.push_back(static_cast<uint8_t>(std::stoi(text.substr(i, 2), nullptr, 16)));
        i += 2;
    }
    return bytes;
}

std::string hexText(const Bytes &bytes) {
    static const char digits[] = "0123456789abcdef";
    std::string text;
    for (uint8_t byte : bytes) {
        if (!text.empty())
            text += ' ';
        text += digits[byte >> 4];
        text += digits[byte & 15];
    }
    return text;
}

Bytes mbap(int transaction, int unit, const Bytes &pdu) {
    Bytes adu = {
        uint8_t(transaction >> 8), uint8_t(transaction), 0, 0, uint8_t((pdu.size() + 1) >> 8),
        uint8_t(pdu.size() + 1),   uint8_t(unit)};
    adu.insert(adu.end(), pdu.begin(), pdu.end());
    return adu;
}

Bytes operator+(Bytes a, const Bytes &b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

class ServedFramingTest : public testing::Test {
protected:
    ServedFramingTest()
        : rack(rack::defaultLayout(), rack::StateFile(dir.stateFile()), clock.source()),
          server(rack, rack::defaultLayout()),
          responder(server, {"Trelvik", "Trelvik", "1.0.0.1"}) {}

    // The answer PDU to a request PDU over TCP, unit 1.
    std::string answer(const std::string &pdu) {
        rack::TcpFraming framing(responder, 1);
        EXPECT_TRUE(framing.take(mbap(7, 1, hex(pdu)).data(), hex(pdu).size() + 7));
        Bytes out = framing.output();
        EXPECT_GE(out.size(), 7u);
        return hexText(Bytes(out.begin() + 7, out.end()));
    }

    rack_test::TempDir dir;
    rack_test::FakeClock clock;
    rack::Rack rack;
    rack::RackServer server;
    rack::ModbusResponder responder;
};

TEST_F(ServedFramingTest, EveryFunctionGetsTheAnswerTheProtocolGives) {
    const struct {
        const char *request, *answer;
    } cases[] = {
        // Served: the identity of slot 1, a watchdog setting, a value.
        {"03 03 e8 00 02", "03 04 00 01 00 04"},
        {"06 03 f3 00 00", "06 03 f3 00 00"},
        {"10 04 4c 00 02 04 40 20 00 00", "10 04 4c 00 02"},
        // Function 16 whose byte count disagrees with its quantity; a read
        // of too many registers.
        {"10 04 4c 00 02 03 40 20 00 00", "90 03"},
        {"03 00 00 00 7e", "83 03"},
        // Diagnostics: return query data is echoed, other sub-functions not served.
        {"08 00 00 a5 37", "08 00 00 a5 37"},
        {"08 00 01 00 00", "88 01"},
        // Functions not in the map, down to the reserved exception range.
        {"01 00 00 00 01", "81 01"},
        {"11", "91 01"},
        {"2b 0d 00 00", "ab 01"},
        {"7f", "ff 01"},
        {"ff 00", "ff 01"},
        // Read Device Identification: the basic stream, one object alone, a
        // stream from an object not there (from the first), refusals.
        {"2b 0e 01 00", "2b 0e 01 81 00 00 03 00 07 54 72 65 6c 76 69 6b 01 07 54 72 65 6c 76 69 "
                        "6b 02 07 31 2e 30 2e 30 2e 31"},
        {"2b 0e 04 02", "2b 0e 04 81 00 00 01 02 07 31 2e 30 2e 30 2e 31"},
        {"2b 0e 02 09", "2b 0e 02 81 00 00 03 00 07 54 72 65 6c 76 69 6b 01 07 54 72 65 6c 76 69 "
                        "6b 02 07 31 2e 30 2e 30 2e 31"},
        {"2b 0e 04 05", "ab 02"},
        {"2b 0e 05 00", "ab 03"},
        {"2b 0e 01", "ab 03"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(answer(c.request), c.answer) << c.request;
}

TEST_F(ServedFramingTest, TcpUnitsTheDeviceTakesAsItsOwn) {
    rack::TcpFraming framing(responder, 1);
    const Bytes read = hex("03 03 e8 00 01");
    const Bytes stream = mbap(1, 0xFF, read) + mbap(2, 0, read) + mbap(3, 1, read) +
                         mbap(4, 2, read) + mbap(5, 0xF7, read);
    ASSERT_TRUE(framing.take(stream.data(), stream.size()));
    EXPECT_EQ(hexText(framing.output()), "00 01 00 00 00 05 ff 03 02 00 01 "
                                         "00 02 00 00 00 05 00 03 02 00 01 "
                                         "00 03 00 00 00 05 01 03 02 00 01 "
                                         "00 04 00 00 00 03 02 83 0b "
                                         "00 05 00 00 00 03 f7 83 0b");
}

// Each request by its own length: pipelined ones in one segment, and a
// request whose length says more than its function needs (the bytes a
// reader by function code would take as a second, hidden request) refused
// whole as one.
TEST_F(ServedFramingTest, TcpRequestsFramedByTheirLengthCutAnywhere) {
    const Bytes write = hex("10 04 4c 00 02 04 40 20 00 00"); // slot 1 channel 0 := 2.5
    Bytes smuggler = hex("03 03 e8 00 01") + mbap(9, 1, write);
    const Bytes stream = mbap(1, 1, hex("03 03 e8 00 01")) + mbap(2, 1, smuggler) +
                         mbap(3, 1, hex("03 04 4c 00 02"));
    for (size_t cut : {size_t(1), size_t(3), size_t(7), stream.size()}) {
        rack::TcpFraming framing(responder, 1);
        for (size_t at = 0; at < stream.size(); at += cut)
            ASSERT_TRUE(framing.take(stream.data() + at, std::min(cut, stream.size() - at)));
        EXPECT_FALSE(framing.midRequest());
        EXPECT_EQ(framing.requests(), 3u);
        EXPECT_EQ(hexText(framing.output()), "00 01 00 00 00 05 01 03 02 00 01 "
                                             "00 02 00 00 00 03 01 83 03 "
                                             "00 03 00 00 00 07 01 03 04 00 00 00 00")
            << "cut every " << cut;
    }
}

TEST_F(ServedFramingTest, TcpHeadersThatCannotBeFramedEndTheStream) {
    const struct {
        const char *bytes, *why;
    } cases[] = {
        {"00 01 00 00 00 01 01", "a length out of bounds"},
        {"00 01 00 00 00 ff 01", "a length out of bounds"},
        {"00 01 00 01", "a protocol identifier other than 0"},
        {"47 45 54 20 2f 20 48 54 54 50", "a protocol identifier other than 0"}, // "GET / HTTP"
    };
    for (const auto &c : cases) {
        rack::TcpFraming framing(responder, 1);
        const Bytes good = mbap(1, 1, hex("03 03 e8 00 01"));
        const Bytes stream = good + hex(c.bytes) + good;
        EXPECT_FALSE(framing.take(stream.data(), stream.size())) << c.bytes;
        EXPECT_NE(framing.why().find(c.why), std::string::npos) << framing.why();
        EXPECT_EQ(framing.requests(), 1u) << c.bytes;
        EXPECT_FALSE(framing.take(good.data(), good.size()));
    }
}

// A master polling several slaves on one line: requests and answers of
// others are skipped whole, whatever follows them at once is framed.
TEST_F(ServedFramingTest, RtuLineSharedWithOtherSlaves) {
    const Bytes ours = rtu(1, hex("03 03 e8 00 02"));
    const Bytes line = rtu(2, hex("03 03 e8 00 02")) + rtu(2, hex("03 04 00 05 00 06")) +
                       rtu(3, hex("10 00 00 00 01 02 00 07")) + rtu(3, hex("90 02")) + ours +
                       rtu(2, hex("03 00 00 00 7d")) + ours;
    for (size_t cut : {size_t(1), size_t(5), line.size()}) {
        rack::RtuFraming framing(responder, 1);
        for (size_t at = 0; at < line.size(); at += cut)
            framing.take(line.data() + at, std::min(cut, line.size() - at));
        const Bytes answer = rtu(1, hex("03 04 00 01 00 04"));
        EXPECT_EQ(hexText(framing.output()), hexText(answer + answer)) << "cut every " << cut;
        EXPECT_EQ(framing.skipped(), 5u);
        EXPECT_FALSE(framing.midFrame());
    }
}

TEST_F(ServedFramingTest, RtuBroadcastsUnknownFunctionsAndNoise) {
    rack::RtuFraming framing(responder, 5);
    // A broadcast write is carried out and not answered; a broadcast read
    // neither.
    Bytes line = rtu(0, hex("10 04 4c 00 02 04 40 20 00 00")) + rtu(0, hex("03 04 4c 00 02"));
    framing.take(line.data(), line.size());
    EXPECT_TRUE(framing.output().empty());
    // A function whose length its code does not tell: framed by the silence
    // after it.
    line = rtu(5, hex("41 01 02 03"));
    framing.take(line.data(), line.size());
    EXPECT_TRUE(framing.output().empty());
    framing.lineSilent();
    EXPECT_EQ(hexText(framing.output()), hexText(rtu(5, hex("c1 01"))));
    framing.output().clear();
    // Noise, then silence: dropped; a frame cut short waits on for its
    // counted bytes past the silence, until it is abandoned.
    line = hex("05 42 99");
    framing.take(line.data(), line.size());
    framing.lineSilent();
    EXPECT_EQ(framing.dropped(), 3u);
    line = rtu(5, hex("03 04 4c 00 02"));
    framing.take(line.data(), 5);
    framing.lineSilent();
    EXPECT_TRUE(framing.midFrame());
    framing.take(line.data() + 5, line.size() - 5);
    EXPECT_EQ(hexText(framing.output()), hexText(rtu(5, hex("03 04 40 20 00 00"))));
    framing.take(line.data(), 5);
    framing.abandon();
    EXPECT_FALSE(framing.midFrame());
    EXPECT_EQ(framing.dropped(), 8u);
}

TEST(RtuSilentInterval, ThreeAndAHalfCharactersOrAFixedOneAboveNineteenThousand) {
    EXPECT_EQ(rack::RtuFraming::silentInterval(9600).count(), 4011);
    EXPECT_EQ(rack::RtuFraming::silentInterval(19200).count(), 2006);
    EXPECT_EQ(rack::RtuFraming::silentInterval(115200).count(), 1750);
}

} // namespace
