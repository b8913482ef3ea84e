// One Modbus request at a time, applied to the rack by the served side of
// the register map: what each answers, and that a refused one changes
// nothing.
#include "rack_server.h"
#include "register_map.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <limits>
#include <vector>

namespace {

namespace map = rack::modbus_map;
using namespace std::chrono_literals;

std::vector<uint8_t> read(int address, int count) {
    return {0x03, uint8_t(address >> 8), uint8_t(address), uint8_t(count >> 8), uint8_t(count)};
}

std::vector<uint8_t> writeOne(int address, uint16_t value) {
    return {0x06, uint8_t(address >> 8), uint8_t(address), uint8_t(value >> 8), uint8_t(value)};
}

std::vector<uint8_t> writeMany(int address, const std::vector<uint16_t> &values) {
    std::vector<uint8_t> pdu = {0x10, uint8_t(address >> 8),  uint8_t(address),
                                0,    uint8_t(values.size()), uint8_t(2 * values.size())};
    for (uint16_t value : values) {
        pdu.push_back(uint8_t(value >> 8));
        pdu.push_back(uint8_t(value));
    }
    return pdu;
}

std::vector<uint16_t> floats(std::initializer_list<float> values) {
    std::vector<uint16_t> registers;
    for (float value : values) {
        uint16_t pair[2];
        map::encodeFloat(value, pair);
        registers.insert(registers.end(), pair, pair + 2);
    }
    return registers;
}

class RackServerTest : public testing::Test {
protected:
    RackServerTest()
        : rack(rack::defaultLayout(), rack::StateFile(dir.stateFile()), clock.source()),
          server(rack, rack::defaultLayout()) {}

    int answer(const std::vector<uint8_t> &pdu, int unit = map::kUnit) {
        return server.answer(unit, pdu.data(), pdu.size());
    }
    float floatAt(int address) { return map::decodeFloat(server.registers() + address); }

    rack_test::TempDir dir;
    rack_test::FakeClock clock;
    rack::Rack rack;
    rack::RackServer server;
};

TEST_F(RackServerTest, IdentityOfEverySlot) {
    ASSERT_EQ(answer(read(map::blockBase(1), map::kIdentityCount)), 0);
    const uint16_t *registers = server.registers() + map::blockBase(1);
    EXPECT_EQ(registers[map::kKind], map::kVoltageOutput);
    EXPECT_EQ(registers[map::kChannels], 4);
    EXPECT_EQ(floatAt(map::blockBase(1) + map::kRangeLow), -10.0f);
    EXPECT_EQ(floatAt(map::blockBase(1) + map::kRangeHigh), 10.0f);

    ASSERT_EQ(answer(read(map::blockBase(2), 2)), 0);
    EXPECT_EQ(server.registers()[map::blockBase(2) + map::kKind], map::kCurrentOutput);
    EXPECT_EQ(server.registers()[map::blockBase(2) + map::kChannels], 8);

    // An empty slot shows kind 0 and nothing else; past the rack there is
    // nothing at all.
    ASSERT_EQ(answer(read(map::blockBase(4), map::kIdentityCount)), 0);
    EXPECT_EQ(server.registers()[map::blockBase(4) + map::kKind], map::kEmpty);
    EXPECT_EQ(answer(read(map::blockBase(4) + map::kWatchdogEnable, 1)), map::kIllegalDataAddress);
    EXPECT_EQ(answer(read(map::blockBase(8), 1)), map::kIllegalDataAddress);
}

TEST_F(RackServerTest, OutputsAndStoredValuesAsFloatsHighWordFirst) {
    ASSERT_EQ(answer(writeMany(map::floatAddress(1, map::kOutputs, 2), floats({2.5f, -7.25f}))), 0);
    ASSERT_EQ(answer(writeMany(map::floatAddress(2, map::kPowerOnValues, 7), floats({19.5f}))), 0);
    ASSERT_EQ(answer(writeMany(map::floatAddress(3, map::kSafeValues, 1), floats({6.0f}))), 0);

    float value = 0;
    ASSERT_TRUE(rack.readOutput(1, 3, 4, &value));
    EXPECT_EQ(value, -7.25f);
    ASSERT_TRUE(rack.readPowerOnValue(2, 7, 8, &value));
    EXPECT_EQ(value, 19.5f);
    ASSERT_TRUE(rack.readSafeValue(3, 1, 2, &value));
    EXPECT_EQ(value, 6.0f);

    ASSERT_EQ(answer(read(map::floatAddress(1, map::kOutputs, 0), 8)), 0);
    EXPECT_EQ(floatAt(map::floatAddress(1, map::kOutputs, 2)), 2.5f);
    EXPECT_EQ(server.registers()[map::floatAddress(1, map::kOutputs, 2)],
              0x4020); // 2.5f, high word
    EXPECT_EQ(server.registers()[map::floatAddress(1, map::kOutputs, 2) + 1], 0x0000);
    ASSERT_EQ(answer(read(map::floatAddress(2, map::kPowerOnValues, 7), 2)), 0);
    EXPECT_EQ(floatAt(map::floatAddress(2, map::kPowerOnValues, 7)), 19.5f);
}

TEST_F(RackServerTest, WatchdogSettingsStatusAndCommands) {
    const int base = map::blockBase(1);
    ASSERT_TRUE(rack.writeSafeValue(1, 0, 4, 4.0f));
    ASSERT_EQ(answer(writeMany(base + map::kWatchdogEnable, {1, 50, 0})), 0);
    ASSERT_EQ(answer(read(base + map::kWatchdogEnable, 5)), 0);
    const uint16_t *registers = server.registers() + base;
    EXPECT_EQ(registers[map::kWatchdogEnable], 1);
    EXPECT_EQ(registers[map::kWatchdogTimeout], 50);
    EXPECT_EQ(registers[map::kSafeState], 0);
    EXPECT_EQ(registers[map::kWatchdogTimeLeft], 50);

    clock.advance(4950ms);
    ASSERT_EQ(answer(read(base + map::kWatchdogTimeLeft, 1)), 0);
    EXPECT_EQ(registers[map::kWatchdogTimeLeft], 1) << "rounded up until it has run out";
    ASSERT_EQ(answer(writeOne(base + map::kCommand, map::kRefresh)), 0);
    clock.advance(5s);
    ASSERT_EQ(answer(read(base + map::kSafeState, 2)), 0);
    EXPECT_EQ(registers[map::kSafeState], 1);
    EXPECT_EQ(registers[map::kWatchdogTimeLeft], 0);
    EXPECT_EQ(answer(writeMany(map::floatAddress(1, map::kOutputs, 0), floats({1.0f}))),
              map::kIllegalFunction)
        << "an output written in the safe state";
    ASSERT_EQ(answer(read(map::floatAddress(1, map::kOutputs, 0), 2)), 0);
    EXPECT_EQ(floatAt(map::floatAddress(1, map::kOutputs, 0)), 4.0f);

    ASSERT_EQ(answer(writeOne(base + map::kCommand, map::kReset)), 0);
    EXPECT_EQ(answer(writeMany(map::floatAddress(1, map::kOutputs, 0), floats({1.0f}))), 0);

    // One setting alone takes the others as they stand.
    ASSERT_EQ(answer(writeOne(base + map::kWatchdogTimeout, 600)), 0);
    int enable = 0, mode = 0;
    uint32_t timeout = 0;
    ASSERT_TRUE(rack.getWatchdogConfig(1, &enable, &timeout, &mode));
    EXPECT_EQ(std::tie(enable, timeout, mode), std::tuple(1, 600u, 0));
}

TEST_F(RackServerTest, RefusedRequestsAnswerTheirExceptionAndChangeNothing) {
    constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
    ASSERT_TRUE(rack.writeOutput(1, 0, 4, 3.0f));
    ASSERT_TRUE(rack.setWatchdogConfig(2, 1, 100, 0));
    const int out1 = map::floatAddress(1, map::kOutputs, 0);
    struct Case {
        const char *what;
        std::vector<uint8_t> pdu;
        int exception;
        int unit = map::kUnit;
    };
    const Case cases[] = {
        {"another unit", read(0, 1), map::kGatewayTargetFailed, 2},
        {"broadcast unit", writeOne(map::blockBase(1) + map::kCommand, 2),
         map::kGatewayTargetFailed, 0},
        {"function not served", {0x04, 0, 0, 0, 1}, map::kIllegalFunction},
        {"coils", {0x05, 0, 0, 0xFF, 0}, map::kIllegalFunction},
        {"empty request", {}, map::kIllegalFunction},
        {"short read", {0x03, 0, 0, 0}, map::kIllegalDataValue},
        {"read of 0 registers", read(0, 0), map::kIllegalDataValue},
        {"read of 126 registers", read(1000, 126), map::kIllegalDataValue},
        {"byte count wrong", {0x10, 0x04, 0x4C, 0, 2, 3, 0, 0, 0, 0}, map::kIllegalDataValue},
        {"values missing", {0x10, 0x04, 0x4C, 0, 2, 4, 0, 0}, map::kIllegalDataValue},
        {"empty slot", writeMany(map::floatAddress(4, map::kOutputs, 0), floats({1.0f})),
         map::kIllegalDataAddress},
        {"slot past the rack", writeOne(map::blockBase(9) + map::kCommand, 1),
         map::kIllegalDataAddress},
        {"channel 4 of 4", writeMany(map::floatAddress(1, map::kOutputs, 4), floats({1.0f})),
         map::kIllegalDataAddress},
        {"channels 3 and 4 of 4",
         writeMany(map::floatAddress(1, map::kOutputs, 3), floats({1.0f, 1.0f})),
         map::kIllegalDataAddress},
        {"read of channel 2 of 2", read(map::floatAddress(3, map::kSafeValues, 2), 2),
         map::kIllegalDataAddress},
        {"half a value", writeOne(out1, 0x4000), map::kIllegalDataAddress},
        {"from the low word", writeMany(out1 + 1, {0, 0}), map::kIllegalDataAddress},
        {"identity", writeOne(map::blockBase(1) + map::kChannels, 8), map::kIllegalDataAddress},
        {"safe-state flag", writeOne(map::blockBase(2) + map::kSafeState, 0),
         map::kIllegalDataAddress},
        {"across two slots", writeMany(map::blockBase(2) - 2, floats({1.0f, 1.0f})),
         map::kIllegalDataAddress},
        {"two stored values at once",
         writeMany(map::floatAddress(1, map::kPowerOnValues, 0), floats({1.0f, 2.0f})),
         map::kIllegalDataAddress},
        {"above +10 V", writeMany(out1, floats({10.5f})), map::kIllegalDataValue},
        {"one of two out of range", writeMany(out1, floats({1.0f, -11.0f})),
         map::kIllegalDataValue},
        {"NaN", writeMany(map::floatAddress(1, map::kSafeValues, 0), floats({kNaN})),
         map::kIllegalDataValue},
        {"infinity", writeMany(out1, floats({std::numeric_limits<float>::infinity()})),
         map::kIllegalDataValue},
        {"below 0 mA", writeMany(map::floatAddress(2, map::kPowerOnValues, 0), floats({-1.0f})),
         map::kIllegalDataValue},
        {"timeout 0 with mode 1", writeMany(map::blockBase(1) + map::kWatchdogEnable, {1, 0, 1}),
         map::kIllegalDataValue},
        {"enable 2", writeOne(map::blockBase(2) + map::kWatchdogEnable, 2), map::kIllegalDataValue},
        {"unknown command", writeOne(map::blockBase(1) + map::kCommand, 3), map::kIllegalDataValue},
    };
    const std::string fileBefore = rack_test::ReadFile(dir.stateFile());
    for (const Case &c : cases) {
        EXPECT_EQ(answer(c.pdu, c.unit), c.exception) << c.what;
        EXPECT_FALSE(server.lastRefusal().empty()) << c.what;
    }
    float value = 0;
    ASSERT_TRUE(rack.readOutput(1, 0, 4, &value));
    EXPECT_EQ(value, 3.0f);
    ASSERT_TRUE(rack.readOutput(1, 1, 4, &value));
    EXPECT_EQ(value, 0.0f) << "half of a refused two-channel write was applied";
    int enable = 0, mode = 0;
    uint32_t timeout = 0;
    ASSERT_TRUE(rack.getWatchdogConfig(2, &enable, &timeout, &mode));
    EXPECT_EQ(std::tie(enable, timeout, mode), std::tuple(1, 100u, 0));
    EXPECT_EQ(rack_test::ReadFile(dir.stateFile()), fileBefore);
}

TEST_F(RackServerTest, MemoryThatCannotBeStoredIsADeviceFailure) {
    rack_test::TempDir home;
    rack_test::WriteFile(home.path() + "/blocked", "");
    rack::Rack blocked(rack::defaultLayout(), rack::StateFile(home.path() + "/blocked/rack.txt"),
                       clock.source());
    rack::RackServer onBlocked(blocked, rack::defaultLayout());
    std::vector<uint8_t> pdu =
        writeMany(map::floatAddress(1, map::kPowerOnValues, 0), floats({1.0f}));
    EXPECT_EQ(onBlocked.answer(map::kUnit, pdu.data(), pdu.size()), map::kServerDeviceFailure);
    pdu = writeMany(map::blockBase(1) + map::kWatchdogEnable, {1, 10, 0});
    EXPECT_EQ(onBlocked.answer(map::kUnit, pdu.data(), pdu.size()), map::kServerDeviceFailure);
}

TEST_F(RackServerTest, MemoryThatCannotBeReadIsADeviceFailure) {
    ASSERT_EQ(answer(writeMany(map::floatAddress(2, map::kPowerOnValues, 0), floats({5.0f}))), 0);
    ASSERT_EQ(answer(writeMany(map::floatAddress(2, map::kOutputs, 0), floats({7.0f}))), 0);
    // Reading a process's memory at address 0 fails with EIO.
    std::filesystem::remove(dir.stateFile());
    std::filesystem::create_symlink("/proc/self/mem", dir.stateFile());
    EXPECT_EQ(answer(read(map::floatAddress(2, map::kPowerOnValues, 0), 2)),
              map::kServerDeviceFailure);
    EXPECT_EQ(answer(read(map::floatAddress(2, map::kSafeValues, 0), 2)),
              map::kServerDeviceFailure);
    EXPECT_EQ(answer(read(map::blockBase(2) + map::kWatchdogEnable, map::kWatchdogCount)),
              map::kServerDeviceFailure);
    EXPECT_EQ(answer(writeOne(map::blockBase(2) + map::kWatchdogTimeout, 30)),
              map::kServerDeviceFailure);
    // The present outputs are the module's own, not its memory's.
    ASSERT_EQ(answer(read(map::floatAddress(2, map::kOutputs, 0), 2)), 0);
    EXPECT_EQ(floatAt(map::floatAddress(2, map::kOutputs, 0)), 7.0f);
}

} // namespace
