// The modules' non-volatile memory: power-up, its file, and what happens
// when the file is bad or cannot be written.
#include "rack.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <optional>

namespace {

using rack::Rack;
using rack_test::fileExists;
using rack_test::ReadFile;
using rack_test::TempDir;
using rack_test::WriteFile;

class MemoryTest : public testing::Test {
protected:
    Rack powerUp(const std::string &path) {
        return Rack(rack::defaultLayout(), rack::StateFile(path), clock.source());
    }
    Rack powerUp() { return powerUp(dir.stateFile()); }

    TempDir dir;
    rack_test::FakeClock clock;
};

TEST_F(MemoryTest, PowerUpSetsEveryOutputToItsPowerOnValue) {
    {
        Rack first = powerUp();
        EXPECT_FALSE(fileExists(dir.stateFile())) << "reading the factory memory wrote a file";
        ASSERT_TRUE(first.writePowerOnValue(1, 3, 4, -7.5f));
        ASSERT_TRUE(first.writePowerOnValue(2, 5, 8, 4.0f));
        ASSERT_TRUE(first.writeSafeValue(3, 0, 2, 2.0f));
        ASSERT_TRUE(first.writeOutput(1, 0, 4, 6.0f)); // present outputs are not kept
        ASSERT_TRUE(first.setWatchdogConfig(3, 1, 1234, 0));
    }
    Rack rack = powerUp();
    for (auto [slot, channel, total, expected] :
         {std::tuple(1, 0, 4, 0.0f), std::tuple(1, 3, 4, -7.5f), std::tuple(2, 5, 8, 4.0f),
          std::tuple(3, 0, 2, 0.0f)}) {
        float value = -99.0f;
        ASSERT_TRUE(rack.readOutput(slot, channel, total, &value));
        EXPECT_EQ(value, expected) << "slot " << slot << " channel " << channel;
    }
    float safe = 0.0f;
    ASSERT_TRUE(rack.readSafeValue(3, 0, 2, &safe));
    EXPECT_EQ(safe, 2.0f);
    int enable = 0, mode = 0;
    uint32_t timeout = 0;
    ASSERT_TRUE(rack.getWatchdogConfig(3, &enable, &timeout, &mode));
    EXPECT_EQ(timeout, 1234u);
}

TEST_F(MemoryTest, ValuesReadBackBitForBit) {
    const float values[] = {0.1f, -9.999999f, 1e-45f, 3.14159274f, 10.0f};
    {
        Rack first = powerUp();
        for (int channel = 0; channel < 4; ++channel)
            ASSERT_TRUE(first.writePowerOnValue(1, channel, 4, values[channel]));
        ASSERT_TRUE(first.writeSafeValue(1, 0, 4, values[4]));
    }
    Rack rack = powerUp();
    for (int channel = 0; channel < 4; ++channel) {
        float value = 0.0f;
        ASSERT_TRUE(rack.readPowerOnValue(1, channel, 4, &value));
        EXPECT_EQ(value, values[channel]);
    }
}

// -0.0 is the value 0: stored, held and read back as 0, never shown as
// "-0.0000".
TEST_F(MemoryTest, NegativeZeroIsStoredAndReadAsZero) {
    {
        Rack first = powerUp();
        ASSERT_TRUE(first.writePowerOnValue(1, 0, 4, -0.0f));
        ASSERT_TRUE(first.writeSafeValue(1, 1, 4, -0.0f));
    }
    Rack rack = powerUp();
    ASSERT_TRUE(rack.writeOutput(1, 2, 4, -0.0f));
    float values[3] = {-1, -1, -1};
    ASSERT_TRUE(rack.readPowerOnValue(1, 0, 4, &values[0]));
    ASSERT_TRUE(rack.readSafeValue(1, 1, 4, &values[1]));
    ASSERT_TRUE(rack.readOutput(1, 2, 4, &values[2]));
    for (float value : values)
        EXPECT_FALSE(std::signbit(value)) << value;
    EXPECT_EQ(ReadFile(dir.stateFile()).find("-0"), std::string::npos) << ReadFile(dir.stateFile());
}

TEST_F(MemoryTest, MalformedFileIsSetAsideAndFactorySettingsUsed) {
    std::string whole =
        rack::formatMemory(rack::factoryMemory(rack::defaultLayout()), rack::defaultLayout());
    auto replaced = [&](const std::string &from, const std::string &to) {
        std::string text = whole;
        text.replace(text.find(from), from.size(), to);
        return text;
    };
    const std::pair<const char *, std::string> cases[] = {
        {"not ours at all", "hello\n"},
        {"empty", ""},
        {"cut off half way", whole.substr(0, whole.size() / 2)},
        {"without its end", replaced("end\n", "")},
        {"a channel missing", replaced("ao 2 3 0 0\n", "")},
        {"a channel twice", replaced("ao 2 3 0 0\n", "ao 2 3 0 0\nao 2 3 0 0\n")},
        {"a value out of range", replaced("ao 2 3 0 0\n", "ao 2 3 0 25\n")},
        {"a value not a number", replaced("ao 2 3 0 0\n", "ao 2 3 nan 0\n")},
        {"a timeout out of range", replaced("wdt 1 0 0 0\n", "wdt 1 1 65536 0\n")},
        {"a safe state on an empty slot", replaced("end\n", "safe-state 0\nend\n")},
        {"a safe state twice", replaced("end\n", "safe-state 2\nsafe-state 2\nend\n")},
        {"an empty slot", replaced("end\n", "wdt 0 0 0 0\nend\n")},
        {"another version", replaced("trelvik-rack-memory 1", "trelvik-rack-memory 2")},
        {"text after the end", whole + "ao 1 0 0 0\n"},
    };
    for (const auto &[what, text] : cases) {
        TempDir home;
        std::string path = home.path() + "/rack.txt";
        WriteFile(path, text);
        Rack rack = powerUp(path);
        float value = -99.0f;
        ASSERT_TRUE(rack.readSafeValue(2, 3, 8, &value)) << what;
        EXPECT_EQ(value, 0.0f) << what;
        EXPECT_FALSE(fileExists(path)) << what;
        EXPECT_EQ(ReadFile(path + ".bad"), text) << what;
    }
    // A directory where the file should be cannot be read either.
    std::filesystem::create_directories(dir.stateFile());
    powerUp();
    EXPECT_TRUE(std::filesystem::is_directory(dir.stateFile() + ".bad"));
}

TEST_F(MemoryTest, FileOfTheFirstFormatStillLoads) {
    // As the rack wrote it before it kept the safe state, with a disarmed
    // watchdog whose timeout a module would no longer take.
    WriteFile(dir.stateFile(),
              "# Non-volatile memory of the rack's AO modules; trelvik-rack shows it\n"
              "trelvik-rack-memory 1\n"
              "wdt 1 0 70000 0\n"
              "ao 1 0 -2.5 0\nao 1 1 0 0\nao 1 2 0 0\nao 1 3 0 0.1\n"
              "wdt 2 1 50 0\n"
              "ao 2 0 0 0\nao 2 1 0 0\nao 2 2 0 0\nao 2 3 0 0\n"
              "ao 2 4 0 0\nao 2 5 0 0\nao 2 6 0 0\nao 2 7 20 0\n"
              "wdt 3 0 0 0\n"
              "ao 3 0 0 0\nao 3 1 0 0\n"
              "end\n");
    rack::StateFile::Contents contents =
        rack::StateFile(dir.stateFile()).read(rack::defaultLayout());
    ASSERT_EQ(contents.status, rack::StateFile::Status::Loaded);
    EXPECT_EQ(contents.memory[1].watchdog, (rack::WatchdogConfig{0, 70000, 0}));
    EXPECT_EQ(contents.memory[1].channels[0].powerOn, -2.5f);
    EXPECT_EQ(contents.memory[1].channels[3].safe, 0.1f);
    EXPECT_EQ(contents.memory[2].channels[7].powerOn, 20.0f);
    Rack rack = powerUp();
    float value = 0.0f;
    ASSERT_TRUE(rack.readOutput(1, 0, 4, &value));
    EXPECT_EQ(value, -2.5f);
    EXPECT_TRUE(rack.writeOutput(2, 0, 8, 1.0f)) << "a module powered up in its safe state";
}

TEST_F(MemoryTest, ReadsSeeOtherWritersButReadsInOneBatchAgree) {
    Rack rack = powerUp();
    ASSERT_TRUE(rack.writePowerOnValue(1, 0, 4, 1.0f));
    const rack::StateFile other(dir.stateFile());
    auto otherWrites = [&](float value) {
        ASSERT_TRUE(other.update(rack::defaultLayout(), [&](rack::RackMemory &memory) {
            memory[1].channels[0].powerOn = value;
            memory[1].watchdog = {1, static_cast<int>(value * 10), 0};
        }));
    };
    float value = 0.0f;
    int enable = 0, mode = 0;
    uint32_t timeout = 0;
    otherWrites(2.0f);
    ASSERT_TRUE(rack.readPowerOnValue(1, 0, 4, &value));
    EXPECT_EQ(value, 2.0f);
    {
        // A Modbus request reads a float as two registers, each a read.
        Rack::ReadBatch batch(rack);
        ASSERT_TRUE(rack.readPowerOnValue(1, 0, 4, &value));
        otherWrites(3.0f);
        ASSERT_TRUE(rack.readPowerOnValue(1, 0, 4, &value));
        EXPECT_EQ(value, 2.0f);
        ASSERT_TRUE(rack.getWatchdogConfig(1, &enable, &timeout, &mode));
        EXPECT_EQ(timeout, 20u);
    }
    ASSERT_TRUE(rack.readPowerOnValue(1, 0, 4, &value));
    EXPECT_EQ(value, 3.0f);
}

TEST_F(MemoryTest, EarlierSetAsideFilesAreKept) {
    WriteFile(dir.stateFile(), "first\n");
    powerUp();
    WriteFile(dir.stateFile(), "second\n");
    powerUp();
    EXPECT_EQ(ReadFile(dir.stateFile() + ".bad"), "first\n");
    EXPECT_EQ(ReadFile(dir.stateFile() + ".bad.1"), "second\n");
}

TEST_F(MemoryTest, WriteFailsAndChangesNothingWhenTheMemoryCannotBeStored) {
    // A plain file where the state directory should be: no one can create the
    // directory, not even root.
    WriteFile(dir.path() + "/blocked", "");
    const std::string path = dir.path() + "/blocked/trelvik/rack.txt";
    Rack rack = powerUp(path);
    EXPECT_FALSE(rack.writePowerOnValue(1, 0, 4, 5.0f));
    EXPECT_FALSE(rack.writeSafeValue(1, 0, 4, 5.0f));
    EXPECT_FALSE(rack.setWatchdogConfig(1, 1, 10, 0));
    EXPECT_EQ(rack.refusal(), "memory could not be stored: Not a directory");
    float value = -99.0f;
    ASSERT_TRUE(rack.readPowerOnValue(1, 0, 4, &value));
    EXPECT_EQ(value, 0.0f);
    ASSERT_TRUE(rack.readSafeValue(1, 0, 4, &value));
    EXPECT_EQ(value, 0.0f);
    int enable = -1, mode = -1;
    uint32_t timeout = 99;
    ASSERT_TRUE(rack.getWatchdogConfig(1, &enable, &timeout, &mode));
    EXPECT_EQ(enable, 0);
    clock.advance(std::chrono::seconds(2));
    EXPECT_TRUE(rack.writeOutput(1, 0, 4, 1.0f)) << "the refused watchdog was armed anyway";

    // Nowhere at all to keep it: the same.
    Rack homeless = powerUp("");
    EXPECT_FALSE(homeless.writePowerOnValue(1, 0, 4, 5.0f));
    EXPECT_EQ(homeless.refusal(), "memory could not be stored: there is no home directory");
}

TEST_F(MemoryTest, CreatesTheStateDirectoryWhenMissing) {
    const std::string path = dir.path() + "/a/b/trelvik/rack.txt";
    ASSERT_TRUE(powerUp(path).writeSafeValue(2, 0, 8, 1.0f));
    EXPECT_TRUE(rack::parseMemory(ReadFile(path), rack::defaultLayout()).has_value());
}

TEST(StateFileLocation, FollowsTheXdgBaseDirectoryRules) {
    struct Case {
        const char *stateHome; // null: unset
        const char *home;
        const char *expected;
    };
    const Case cases[] = {
        {"/var/tmp/state", "/home/u", "/var/tmp/state/trelvik/rack.txt"},
        {nullptr, "/home/u", "/home/u/.local/state/trelvik/rack.txt"},
        {"", "/home/u", "/home/u/.local/state/trelvik/rack.txt"},
        {"relative/state", "/home/u", "/home/u/.local/state/trelvik/rack.txt"},
    };
    auto saved = [](const char *name) {
        const char *value = std::getenv(name);
        return value ? std::optional<std::string>(value) : std::nullopt;
    };
    auto restore = [](const char *name, const std::optional<std::string> &value) {
        if (value)
            setenv(name, value->c_str(), 1);
        else
            unsetenv(name);
    };
    const std::optional<std::string> savedState = saved("XDG_STATE_HOME");
    const std::optional<std::string> savedHome = saved("HOME");
    for (const Case &c : cases) {
        if (c.stateHome)
            setenv("XDG_STATE_HOME", c.stateHome, 1);
        else
            unsetenv("XDG_STATE_HOME");
        setenv("HOME", c.home, 1);
        EXPECT_EQ(rack::StateFile::defaultPath(), c.expected)
            << (c.stateHome ? c.stateHome : "(unset)");
    }
    restore("XDG_STATE_HOME", savedState);
    restore("HOME", savedHome);
}

} // namespace
