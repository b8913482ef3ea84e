// Reaching what is on the bus: registers read and write in every type and
// order, unit=N on a link, and the frames of each call in the trace.
#include "link_text.h"
#include "modbus_connection.h"
#include "register_map.h"
#include "register_values.h"
#include "served_rack.h"
#include "test_support.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

namespace {

using rack_test::runProgram;
using rack_test::TempDir;
using rack_tool::RegisterType;
using testing::HasSubstr;
using testing::Not;

TEST(RegisterValues, EachOrderPutsTheValuesBytesWhereItsLettersSay) {
    struct Case {
        const char *value;
        RegisterType type;
        const char *order;
        std::vector<uint16_t> words;
    };
    const Case cases[] = {
        {"0x11223344", RegisterType::U32, "ABCD", {0x1122, 0x3344}},
        {"0x11223344", RegisterType::U32, "CDAB", {0x3344, 0x1122}},
        {"0x11223344", RegisterType::U32, "BADC", {0x2211, 0x4433}},
        {"0x11223344", RegisterType::U32, "DCBA", {0x4433, 0x2211}},
        {"-2", RegisterType::I32, "ABCD", {0xFFFF, 0xFFFE}},
        {"-2", RegisterType::I32, "CDAB", {0xFFFE, 0xFFFF}},
        {"2.5", RegisterType::F32, "ABCD", {0x4020, 0x0000}},
        {"2.5", RegisterType::F32, "CDAB", {0x0000, 0x4020}},
        {"2.5", RegisterType::F32, "BADC", {0x2040, 0x0000}},
        {"2.5", RegisterType::F32, "DCBA", {0x0000, 0x2040}},
        {"0x1234", RegisterType::U16, "ABCD", {0x1234}},
        {"0x1234", RegisterType::U16, "CDAB", {0x1234}},
        {"0x1234", RegisterType::U16, "BADC", {0x3412}},
        {"0x1234", RegisterType::U16, "DCBA", {0x3412}},
        {"-32768", RegisterType::I16, "ABCD", {0x8000}},
        {"65535", RegisterType::U16, "ABCD", {0xFFFF}},
        {"4294967295", RegisterType::U32, "ABCD", {0xFFFF, 0xFFFF}},
    };
    for (const Case &c : cases) {
        const auto order = rack_tool::wordOrderNamed(c.order);
        ASSERT_TRUE(order);
        auto words = rack_tool::encodeRegisterValue(c.value, c.type, *order);
        ASSERT_TRUE(words) << c.value << " " << c.order;
        EXPECT_EQ(*words, c.words) << c.value << " " << c.order;
        const std::string back = rack_tool::decodeRegisterValue(words->data(), c.type, *order);
        if (std::string_view(c.value).starts_with("0x"))
            EXPECT_EQ(std::stoll(back), std::stoll(c.value, nullptr, 16)) << c.order;
        else
            EXPECT_EQ(back, c.value) << c.order;
    }
    const auto abcd = *rack_tool::wordOrderNamed("ABCD");
    for (auto [text, type] : {std::pair{"65536", RegisterType::U16},
                              {"-1", RegisterType::U16},
                              {"32768", RegisterType::I16},
                              {"1.5", RegisterType::I32},
                              {"nan", RegisterType::F32},
                              {"1e39", RegisterType::F32},
                              {"0x100000000", RegisterType::U32},
                              {"", RegisterType::U16}})
        EXPECT_FALSE(rack_tool::encodeRegisterValue(text, type, abcd)) << text;
    EXPECT_FALSE(rack_tool::wordOrderNamed("abcd"));
    EXPECT_FALSE(rack_tool::registerTypeNamed("f64"));
}

TEST(RegisterValues, ProtocolAddressesAndReferenceNumbers) {
    using rack_tool::RegisterTable;
    struct Case {
        const char *text;
        int address;
        std::optional<RegisterTable> table;
    };
    const Case cases[] = {
        {"0", 0, std::nullopt},
        {"0x10", 16, std::nullopt},
        {"65535", 65535, std::nullopt},
        {"29999", 29999, std::nullopt},
        {"40001", 0, RegisterTable::Holding},
        {"49999", 9998, RegisterTable::Holding},
        {"30001", 0, RegisterTable::Input},
        {"465536", 65535, RegisterTable::Holding},
        {"0x9C41", 40001, std::nullopt},
    };
    for (const Case &c : cases) {
        auto parsed = rack_tool::parseRegisterAddress(c.text);
        ASSERT_TRUE(parsed) << c.text;
        EXPECT_EQ(parsed->address, c.address) << c.text;
        EXPECT_EQ(parsed->table, c.table) << c.text;
    }
    for (const char *text : {"40000", "30000", "465537", "65536", "0x10000", "-1", "+5", "", "1x"})
        EXPECT_FALSE(rack_tool::parseRegisterAddress(text)) << text;
    EXPECT_EQ(rack_tool::referenceNumber(RegisterTable::Holding, 0), 40001);
    EXPECT_EQ(rack_tool::referenceNumber(RegisterTable::Input, 9998), 39999);
    EXPECT_EQ(rack_tool::referenceNumber(RegisterTable::Holding, 9999), 410000);
}

std::vector<std::string> tool(std::vector<std::string> arguments) {
    arguments.insert(arguments.begin(), TRELVIK_RACK_PATH);
    return arguments;
}

// The first output channel of slot 1 in the rack's own map.
const std::string kOutput =
    std::to_string(rack::modbus_map::floatAddress(1, rack::modbus_map::kOutputs, 0));

TEST(Registers, EveryOrderWordByWordAgainstTheServedRack) {
    TempDir served, client;
    rack_test::ServedRack server(served.path());
    ASSERT_TRUE(server.running()) << server.log();
    const std::string link = server.link();
    // 2.5 is 40 20 00 00: in each order the rack, which takes ABCD, sees
    // another float, all of them in the module's range.
    const std::pair<const char *, const char *> orders[] = {{"ABCD", "0x4020 0x0000"},
                                                            {"CDAB", "0x0000 0x4020"},
                                                            {"BADC", "0x2040 0x0000"},
                                                            {"DCBA", "0x0000 0x2040"}};
    for (const auto &[order, words] : orders) {
        auto wrote =
            runProgram(client.path(), tool({"registers", "write", "1:" + kOutput, "2.5", "--type",
                                            "f32", "--order", order, "--link", link}));
        ASSERT_EQ(wrote.exitStatus, 0) << order << wrote.err;
        auto raw = runProgram(client.path(),
                              tool({"registers", "read", "1:" + kOutput + ":2", "--link", link}));
        EXPECT_THAT(raw.out, HasSubstr("[" + std::string(words).substr(0, 6) + "]")) << order;
        EXPECT_THAT(raw.out, HasSubstr("[" + std::string(words).substr(7) + "]")) << order;
        auto typed =
            runProgram(client.path(), tool({"registers", "read", "1:" + kOutput, "--type", "f32",
                                            "--order", order, "--json", "--link", link}));
        EXPECT_THAT(typed.out, HasSubstr("\"value\":2.5,")) << order << typed.out;
        // mbpoll, which counts references from 1, judges the wire.
        auto judged = runProgram(
            client.path(),
            {MBPOLL_PATH, "-m", "tcp", "-p", std::to_string(server.port()), "-a", "1", "-t",
             "4:hex", "-r", std::to_string(std::stoi(kOutput) + 1), "-c", "2", "-1", "127.0.0.1"});
        EXPECT_THAT(judged.out, HasSubstr(std::string(words).substr(0, 6))) << order;
        EXPECT_THAT(judged.out, HasSubstr(std::string(words).substr(7))) << order;
    }
    // The reference number of the same register, and what it says it showed.
    const std::string reference = std::to_string(40001 + std::stoi(kOutput));
    auto referenced =
        runProgram(client.path(),
                   tool({"registers", "read", "1:" + reference, "--type", "f32", "--link", link}));
    EXPECT_EQ(referenced.exitStatus, 0) << referenced.err;
    EXPECT_THAT(referenced.out, HasSubstr("protocol address from 0 (reference number)"));
    EXPECT_THAT(referenced.out, HasSubstr(kOutput + " (" + reference + "): 1.15"));
}

TEST(Registers, AnImitationsRegistersAndTheReasonsOfRefusals) {
    TempDir served, client;
    rack_test::ServedRack server(served.path(), {"--profile", "waveshare-ao8-current"});
    ASSERT_TRUE(server.running()) << server.log();
    const std::string link = server.link() + ",profile=waveshare-ao8-current";
    // 1 mA and 2 mA in channels 1 and 2 (0x03E8, 0x07D0), one u32 high word first, then
    // low word first.
    for (auto [order, first, second] :
         {std::tuple{"ABCD", "1000", "2000"}, std::tuple{"CDAB", "2000", "1000"}}) {
        auto wrote =
            runProgram(client.path(), tool({"registers", "write", "1:0", "0x03E807D0", "--type",
                                            "u32", "--order", order, "--link", link}));
        ASSERT_EQ(wrote.exitStatus, 0) << wrote.err;
        auto judged = runProgram(
            client.path(), {MBPOLL_PATH, "-m", "tcp", "-p", std::to_string(server.port()), "-a",
                            "1", "-t", "4", "-0", "-r", "0", "-c", "2", "-1", "127.0.0.1"});
        EXPECT_THAT(judged.out, HasSubstr("[0]: \t" + std::string(first))) << order;
        EXPECT_THAT(judged.out, HasSubstr("[1]: \t" + std::string(second))) << order;
        auto read = runProgram(client.path(), tool({"registers", "read", "1:0", "--type", "u32",
                                                    "--order", order, "--link", link}));
        EXPECT_THAT(read.out, HasSubstr("0 (40001): 65538000")) << order << read.out;
    }
    struct Refused {
        std::vector<std::string> arguments;
        int status;
        const char *err;
    };
    const Refused refused[] = {
        {{"write", "1:0", "60000"}, 1, "answered with Modbus exception 3"},
        {{"read", "2:0"}, 1, "answered with Modbus exception 11"},
        {{"read", "1:0", "--input"}, 1, "answered with Modbus exception"},
        {{"read", "1:0", "--type", "f64"}, 2, "not a type: f64"},
        {{"read", "1:0", "--order", "ADCB"}, 2, "not a word order"},
        {{"read", "1:40000"}, 2, "not UNIT:ADDRESS"},
        {{"read", "0:0"}, 2, "not UNIT:ADDRESS"},
        {{"read", "1:0:126"}, 2, "not a count from 1 to 125"},
        {{"read", "1:0:63", "--type", "f32"}, 2, "not a count from 1 to 62"},
        {{"write", "1:30001", "5"}, 2, "input registers cannot be written"},
        {{"read", "1:40001", "--input"}, 2, "is a holding register"},
        {{"write", "1:0", "1.5", "--type", "i16"}, 2, "not a i16 value: 1.5"},
        {{"write", "1:0:2", "1"}, 2, "not UNIT:ADDRESS"},
        {{"write", "1:65535", "1", "--type", "u32"}, 2, "past address 65535"},
        {{"read"}, 2, "registers read takes"},
        {{"erase", "1:0"}, 2, "registers read or registers write"},
    };
    for (const Refused &r : refused) {
        std::vector<std::string> arguments = {"registers"};
        arguments.insert(arguments.end(), r.arguments.begin(), r.arguments.end());
        arguments.insert(arguments.end(), {"--link", link});
        auto result = runProgram(client.path(), tool(arguments));
        EXPECT_EQ(result.exitStatus, r.status) << r.arguments[0] << " " << r.arguments.back();
        EXPECT_THAT(result.err, HasSubstr(r.err)) << r.arguments.back();
        EXPECT_EQ(result.out, "");
    }
    auto builtin =
        runProgram(client.path(), tool({"registers", "read", "1:0", "--link", "builtin"}));
    EXPECT_EQ(builtin.exitStatus, 1);
    EXPECT_THAT(builtin.err, HasSubstr("the built-in rack has no Modbus registers"));
}

TEST(LinkUnit, UnitThreeReachesARackServedAsUnitThree) {
    TempDir served, client;
    rack_test::ServedRack server(served.path(), {"--unit", "3"});
    ASSERT_TRUE(server.running()) << server.log();
    auto reached = runProgram(client.path(), tool({"scan", "--link", server.link() + ",unit=3"}));
    EXPECT_EQ(reached.exitStatus, 0) << reached.err;
    EXPECT_THAT(reached.out, HasSubstr("AO voltage"));
    auto shown = runProgram(client.path(), tool({"show", "--link", server.link() + ",unit=3"}));
    EXPECT_EQ(shown.exitStatus, 0) << shown.err;
    auto missed = runProgram(client.path(), tool({"scan", "--link", server.link()}));
    EXPECT_EQ(missed.exitStatus, 1);
    // Where each slot is a unit of its own, one unit for the link is refused.
    auto mixed = runProgram(client.path(),
                            tool({"scan", "--link", server.link() + ",profile=adam-6224,unit=3"}));
    EXPECT_EQ(mixed.exitStatus, 1);
    EXPECT_THAT(mixed.err, HasSubstr("unit=3 cannot be given with profile adam-6224"));
}

// Input registers past 65535 would wrap to register 0 on the wire: none is
// sent, and the reason names them.
TEST(ReadInput, NoAddressWrapsPastTheLastRegister) {
    TempDir served;
    rack_test::ServedRack server(served.path());
    ASSERT_TRUE(server.running()) << server.log();
    auto connection = rack::ModbusConnection::open(*rack::parseLinkText(server.link()));
    ASSERT_TRUE(connection);
    uint16_t registers[2] = {};
    EXPECT_FALSE(connection->readInput(65535, 2, registers));
    EXPECT_EQ(connection->lastFault(server.link()),
              "2 registers from 65535 would lie past the last register (65535)");
    EXPECT_TRUE(connection->sentFrame().empty()) << "a request was sent";
}

// The columns of a CSV row whose quoted fields hold no line break.
int csvColumns(const std::string &row) {
    int columns = 1;
    bool quoted = false;
    for (char c : row) {
        quoted = c == '"' ? !quoted : quoted;
        columns += c == ',' && !quoted;
    }
    return columns;
}

TEST(LogFrames, ShowsTheBytesOfACallAndOlderFormsStayWhole) {
    TempDir served, client;
    rack_test::ServedRack server(served.path());
    ASSERT_TRUE(server.running()) << server.log();
    ASSERT_EQ(
        runProgram(client.path(), tool({"registers", "read", "1:1001", "--link", server.link()}))
            .exitStatus,
        0);
    ASSERT_EQ(runProgram(client.path(), tool({"get", "1.0", "output", "--link", server.link()}))
                  .exitStatus,
              0);
    auto frames = runProgram(client.path(), tool({"log", "--frames"}));
    EXPECT_EQ(frames.err, "");
    // Transaction 1, unit 1, Read Holding Registers at 1001, one register; the
    // answer: 4, slot 1's channel count.
    EXPECT_THAT(frames.out, HasSubstr(" > 00 01 00 00 00 06 01 03 03 e9 00 01\n"));
    EXPECT_THAT(frames.out, HasSubstr(" < 00 01 00 00 00 05 01 03 02 00 04\n"));
    EXPECT_THAT(frames.out,
                HasSubstr("ReadHoldingRegisters(unit=1 address=1001 count=1) = TRUE, 4\n"));
    EXPECT_THAT(frames.out, HasSubstr("qel_ReadAO("));
    auto plain = runProgram(client.path(), tool({"log"}));
    EXPECT_EQ(plain.err, "");
    EXPECT_THAT(plain.out, Not(HasSubstr(" > 00 01")));
    auto csv = runProgram(client.path(), tool({"log", "--csv"}));
    auto framesCsv = runProgram(client.path(), tool({"log", "--csv", "--frames"}));
    std::istringstream rows(csv.out), framedRows(framesCsv.out);
    std::string row, framed;
    int count = 0;
    while (std::getline(rows, row) && std::getline(framedRows, framed)) {
        ++count;
        // Ten columns without frames (the last the call's purpose), an
        // eleventh with them.
        EXPECT_EQ(csvColumns(row), 10) << row;
        EXPECT_EQ(csvColumns(framed), 11) << framed;
    }
    EXPECT_GE(count, 3);
    EXPECT_THAT(framesCsv.out, HasSubstr(" > 00 01 00 00 00 06 01 03 03 e9 00 01; "));
}

} // namespace
