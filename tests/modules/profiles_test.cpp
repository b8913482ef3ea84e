// Module profiles: the reader's faults with their places, the conversions
// between values and raw counts, and the twelve calls over each shipped
// profile against trelvik-rack serve --profile imitating its device, over
// TCP and, for the serial modules, over RTU through a socat pty pair.
#include "module_library.h"
#include "maker_map_link.h"
#include "profile_reader.h"
#include "profile_server.h"
#include "raw_codec.h"
#include "register_map.h"
#include "pty_pair.h"
#include "served_rack.h"
#include "tcp_framing.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <limits>
#include <sys/socket.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace {

using rack::ModuleLibrary;
using rack_test::ServedRack;
using rack_test::TempDir;
using namespace std::chrono_literals;

rack::Profile shipped(std::string_view name) {
    rack::ProfileReading reading = rack::findProfile(name);
    EXPECT_TRUE(reading.profile) << name;
    return reading.profile.value_or(rack::Profile{});
}

// A library whose default link is the text given.
ModuleLibrary libraryFor(const std::string &link) {
    return ModuleLibrary([]() -> rack::Rack { std::abort(); },
                         [link] {
                             return rack::DefaultLink{link, "the test", ""};
                         });
}

// XDG_CONFIG_HOME pointed at a directory of the test's own while it lasts.
class ConfigHome {
public:
    explicit ConfigHome(const std::string &path) {
        if (const char *old = std::getenv("XDG_CONFIG_HOME"))
            old_ = old;
        setenv("XDG_CONFIG_HOME", path.c_str(), 1);
    }
    ~ConfigHome() { setenv("XDG_CONFIG_HOME", old_.c_str(), 1); }

private:
    std::string old_;
};

constexpr const char *kMinimal = R"(name = "mini"
description = "one module"
manuals = ["page"]
[slots]
kind = "unit-id"
[[module]]
name = "m"
channels = 2
write = 0
read = 0
range = { low = 0.0, high = 10.0, unit = "V", raw_low = 0, raw_high = 1000 }
[stored]
kind = "none"
reason = "none kept"
[watchdog]
kind = "none"
reason = "no watchdog"
)";

TEST(ProfileReader, ShippedProfilesReadWholeAndCiteTheirManuals) {
    ASSERT_GE(rack::builtinProfiles().size(), 6u);
    for (const rack::BuiltinProfile &builtin : rack::builtinProfiles()) {
        rack::ProfileReading reading = rack::readProfile(builtin.text, std::string(builtin.name));
        ASSERT_TRUE(reading.profile) << builtin.name << ": " << reading.errors.front().text();
        EXPECT_EQ(reading.profile->name, builtin.name);
        EXPECT_FALSE(reading.profile->manuals.empty()) << builtin.name;
    }
    EXPECT_TRUE(rack::readProfile(kMinimal, "mini.toml").profile);
}

TEST(ProfileReader, MalformedFilesSayWhereAndWhatWasExpected) {
    struct Case {
        std::string_view from, to; // kMinimal with this replaced
        int line, column;
        std::string_view what;
    };
    const Case cases[] = {
        {"[slots]", "[slots", 4, 7, ""}, // TOML itself
        {"channels = 2", "chanels = 2", 8, 11, "unknown key \"chanels\""},
        {"channels = 2", "channels = \"2\"", 8, 12, "\"channels\" to be an integer from 1"},
        {"channels = 2", "channels = 0", 8, 12, "from 1 to 125"},
        {"kind = \"unit-id\"", "kind = \"bus\"", 5, 8, "one of \"rack-blocks\""},
        {"high = 10.0", "high = -1.0", 11, 9, "\"low\" below \"high\""},
        {"raw_high = 1000", "raw_high = 70000", 11, 71, "a whole count that a uint16 register"},
        {"raw_high = 1000", "raw_high = 999.5", 11, 71, "a whole count that a uint16 register"},
        {"write = 0", "write = 0\nword_order = \"CDAB\"", 10, 14, "only with a 32-bit \"raw\""},
        {"reason = \"none kept\"", "reason = \"\"", 14, 10, "to say why"},
        {"manuals = [\"page\"]", "manuals = []", 3, 11, "the manual pages"},
        {"[slots]", "[identify]\n[slots]", 4, 1, "to name what tells the device apart"},
        {"[slots]", "[identify]\nregisters = [{ register = 1 }]\n[slots]", 5, 14,
         "expected \"value\""},
        {"[slots]", "[address]\nregistr = 1\n[slots]", 5, 11, "unknown key \"registr\""},
    };
    for (const Case &c : cases) {
        std::string text = kMinimal;
        text.replace(text.find(c.from), c.from.size(), c.to);
        rack::ProfileReading reading = rack::readProfile(text, "/p/mini.toml");
        ASSERT_FALSE(reading.profile) << c.to;
        const rack::ProfileError &error = reading.errors.front();
        EXPECT_EQ(error.line, c.line) << c.to << ": " << error.text();
        if (c.what.empty())
            continue; // toml++'s own words and column
        EXPECT_EQ(error.column, c.column) << c.to << ": " << error.text();
        EXPECT_NE(error.what.find(c.what), std::string::npos) << error.text();
        EXPECT_EQ(error.text().rfind("/p/mini.toml:" + std::to_string(c.line) + ":", 0), 0u);
    }
}

// Registers past 65535 wrap to 0 on the wire, and two roles at one register
// write one where the other was meant: each is refused with its place.
TEST(ProfileReader, RegionsThatWrapOrOverlapAreRefusedWithTheirPlace) {
    struct Case {
        std::vector<std::pair<std::string_view, std::string_view>> edits; // on kMinimal
        int line;
        std::string_view what;
    };
    const std::string_view separate = "kind = \"none\"\nreason = \"none kept\"";
    const std::string_view codes = "range = { low = 0.0, high = 10.0, unit = \"V\", raw_low = 0, "
                                   "raw_high = 1000 }";
    const Case cases[] = {
        {{{"write = 0", "write = 0xFFFF"}},
         9,
         "\"write\" and its 2 registers to end by register "
         "65535 (0xFFFF), not at 0x10000"},
        {{{"read = 0", "read = 65535"}}, 10, "\"read\" and its 2 registers"},
        {{{separate, "kind = \"separate\"\npower_on = 1\nsafe = 10"}},
         14,
         "\"power_on\" to share no register with \"write\" (both hold 0x0001)"},
        {{{separate, "kind = \"shared\"\nshared = 65535"}}, 14, "\"shared\" and its 2 registers"},
        {{{codes,
           "range_code = 0xFFFF\nranges = [{ code = 1, low = 0.0, high = 10.0, unit = \"V\", "
           "raw_low = 0, raw_high = 1000 }]"}},
         11,
         "\"range_code\" and its 2 registers"},
        {{{codes,
           "range_code = 5\nranges = [{ code = 1, low = 0.0, high = 10.0, unit = \"V\", "
           "raw_low = 0, raw_high = 1000 }, { code = 1, low = 0.0, high = 5.0, unit = \"V\", "
           "raw_low = 0, raw_high = 1000 }]"}},
         12,
         "each range's \"code\" to differ: 1 is given twice"},
        {{{"kind = \"none\"\nreason = \"no watchdog\"",
           "kind = \"timeout\"\ntimeout = 7\nunit_ms = 100\nscope = \"module\"\ntrigger = 7\n"
           "reset = \"next-write\""}},
         20,
         "\"trigger\" to share no register with \"timeout\""},
        // Behind a declared coupler, each module's outputs follow those before.
        {{{"kind = \"unit-id\"", "kind = \"declared\"\nmodules = [\"m\", \"m\", \"m\"]"},
          {"write = 0", "write = 0xFFFB"}},
         10,
         "\"write\" and its 6 registers"},
        // Behind a listing coupler, as many modules as its list can hold.
        {{{"kind = \"unit-id\"", "kind = \"coupler\"\nmodule_list = 100\nmodule_list_length = 5"},
          {"channels = 2", "id = 9\nchannels = 2"},
          {"write = 0", "write = 0xFFF9"}},
         12,
         "\"write\" and its 8 registers"},
        {{{"kind = \"unit-id\"", "kind = \"coupler\"\nunit = 0\nmodule_list = 100"}},
         6,
         "\"unit\" to be an integer from 1 to 255"},
        {{{"name = \"mini\"", "name = \"\""}}, 1, "\"name\" of a-z"},
        // What tells the device apart is read, never written over.
        {{{"[slots]", "[identify]\nregisters = [{ register = 1, value = 7 }]\n[slots]"}},
         5,
         "\"registers\" to share no register with \"write\" (both hold 0x0001)"},
        {{{"[slots]", "[address]\nregister = 0\n[slots]"}},
         5,
         "\"register\" to share no register with \"write\""},
    };
    for (const Case &c : cases) {
        std::string text = kMinimal;
        for (const auto &[from, to] : c.edits) {
            const size_t at = text.find(from);
            ASSERT_NE(at, std::string::npos) << from;
            text.replace(at, from.size(), to);
        }
        rack::ProfileReading reading = rack::readProfile(text, "mini.toml");
        ASSERT_FALSE(reading.profile) << text;
        const rack::ProfileError &error = reading.errors.front();
        EXPECT_EQ(error.line, c.line) << error.text();
        EXPECT_NE(error.what.find(c.what), std::string::npos) << error.text();
    }
    // A module's outputs that read back where they are written share them.
    std::string same = kMinimal;
    EXPECT_TRUE(rack::readProfile(same.replace(same.find("read = 0"), 8, "read = 1"), "m").profile);
}

// Slots of kind rack-blocks, as the trelvik profile has them: every register
// inside its block, every block inside the address space, and none of the
// other kinds' tables taken.
TEST(ProfileReader, RackBlocksStayInsideTheirBlocksAndTheAddressSpace) {
    std::string trelvik = rack_test::builtinProfileText("trelvik");
    struct Case {
        std::string_view from, to, what;
    };
    const Case cases[] = {
        {"last = 64 ", "last = 65 ", "the last slot's block to end by register 65535"},
        {"outputs = 100", "outputs = 900",
         "\"outputs\" to leave its 200 registers inside the block"},
        {"settings = 10", "settings = 998", "\"settings\" to leave its 3 registers"},
        {"reset = 2", "reset = 1", "\"refresh\" and \"reset\" to differ"},
        {"power_on = 300", "power_on = 250", "\"power_on\" to share no register with \"outputs\""},
        {"register = 20", "register = 11", "\"register\" to share no register with \"settings\""},
        {"kind = \"settings\"", "kind = \"timeout\"", "one of \"settings\""},
        {"[commands]", "[[module]]\nname = \"m\"\n[commands]",
         "unknown key \"module\" in a profile of rack-blocks slots"},
        {"[commands]\nregister = 20\nrefresh = 1\nreset = 2\n", "", "expected a table [commands]"},
    };
    for (const Case &c : cases) {
        std::string text = trelvik;
        const size_t at = text.find(c.from);
        ASSERT_NE(at, std::string::npos) << c.from;
        text.replace(at, c.from.size(), c.to);
        rack::ProfileReading reading = rack::readProfile(text, "trelvik.toml");
        ASSERT_FALSE(reading.profile) << c.to;
        EXPECT_NE(reading.errors.front().what.find(c.what), std::string::npos)
            << reading.errors.front().text();
    }
    // The shipped map is the one the library and the served rack share.
    rack::Profile own = shipped("trelvik");
    EXPECT_EQ(std::tie(own.firstSlot, own.lastSlot, own.blocks.stride),
              std::tuple(0, rack::modbus_map::kMaxSlot, rack::modbus_map::kSlotStride));
    EXPECT_EQ(std::tie(own.blocks.identity, own.blocks.outputs, own.blocks.powerOn, own.blocks.safe,
                       own.blocks.watchdog, own.blocks.command),
              std::tuple(int{rack::modbus_map::kKind}, int{rack::modbus_map::kOutputs},
                         int{rack::modbus_map::kPowerOnValues}, int{rack::modbus_map::kSafeValues},
                         int{rack::modbus_map::kWatchdogEnable}, int{rack::modbus_map::kCommand}));
}

TEST(ProfileConversions, EndsOfEachRangeAndOneResolutionStep) {
    rack::Profile wago = shipped("wago-750-352"), adam = shipped("adam-6224"),
                  isma = shipped("isma-4u4a-h");
    const rack::ProfileModule &ao559 = *wago.moduleWithId(559), &ao556 = *wago.moduleWithId(556);
    const rack::ProfileModule &adamModule = adam.modules.front();
    const rack::ProfileRange &fourTo20 = adamModule.ranges[1];
    ASSERT_EQ(fourTo20.code, 0x0180);
    struct Case {
        const rack::ProfileModule &module;
        const rack::ProfileRange &range;
        float value;
        std::optional<int> raw;
    };
    const float kNaN = std::numeric_limits<float>::quiet_NaN();
    const Case cases[] = {
        {ao559, ao559.ranges[0], 0.0f, 0},
        // 0x7FFF is no whole step of 8: the top step inside it.
        {ao559, ao559.ranges[0], 10.0f, 32760},
        {ao559, ao559.ranges[0], 5.0f, 16384},
        {ao559, ao559.ranges[0], 10.0f * 8 / 32767, 8},
        {ao559, ao559.ranges[0], 10.0f * 3 / 32767, 0}, // nearer 0 than one step
        {ao559, ao559.ranges[0], 10.01f, std::nullopt}, // refused, never clamped
        {ao559, ao559.ranges[0], -0.001f, std::nullopt},
        {ao556, ao556.ranges[0], -10.0f, -32767},
        {ao556, ao556.ranges[0], 10.0f, 32767},
        {ao556, ao556.ranges[0], 0.0f, 0},
        {adamModule, fourTo20, 4.0f, 0},
        {adamModule, fourTo20, 20.0f, 4095},
        {adamModule, fourTo20, 4.0f + 16.0f / 4095, 1},
        {adamModule, fourTo20, 3.9f, std::nullopt},
        {adamModule, fourTo20, kNaN, std::nullopt},
        {isma.modules[0], isma.modules[0].ranges[0], 2.5f, 2500},
        {isma.modules[0], isma.modules[0].ranges[0], 10.0f, 10000},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(rack::rawFor(c.module, c.range, c.value), c.raw) << c.module.name << c.value;
        if (c.raw) {
            // Read back: the count converted back, at the module's resolution.
            std::optional<float> back = rack::valueFor(c.module, c.range, *c.raw);
            ASSERT_TRUE(back);
            EXPECT_EQ(rack::rawFor(c.module, c.range, *back), c.raw);
        }
    }
    EXPECT_EQ(rack::valueFor(ao559, ao559.ranges[0], -8), std::nullopt);
    const uint16_t word = 0x8001;
    EXPECT_EQ(rack::rawOf(ao556, &word), -32767);
}

TEST(ProfileLinks, UnknownOrMalformedProfileOpensNothingAndSaysWhy) {
    TempDir config;
    ConfigHome home(config.path());
    std::filesystem::create_directories(config.path() + "/trelvik/profiles");
    std::string broken = config.path() + "/trelvik/profiles/broken.toml";
    std::string text = kMinimal;
    text.replace(text.find("name = \"mini\""), 13, "name = \"broken\"");
    text.replace(text.find("channels = 2"), 12, "channels = two");
    rack_test::WriteFile(broken, text);

    // The profile is read before any connection is tried: port 9 of
    // loopback is never reached.
    ModuleLibrary unknown = libraryFor("tcp:127.0.0.1:9,profile=no-such-device");
    EXPECT_EQ(unknown.open(u""), 0u);
    EXPECT_NE(unknown.refusal().find("no such profile"), std::string::npos) << unknown.refusal();
    ModuleLibrary malformed = libraryFor("tcp:127.0.0.1:9,profile=broken");
    EXPECT_EQ(malformed.open(u""), 0u);
    EXPECT_NE(malformed.refusal().find(broken + ":8:"), std::string::npos) << malformed.refusal();

    // A user's file of a shipped name takes its place.
    text = kMinimal;
    text.replace(text.find("name = \"mini\""), 13, "name = \"adam-6224\"");
    rack_test::WriteFile(config.path() + "/trelvik/profiles/adam-6224.toml", text);
    rack::ProfileReading reading = rack::findProfile("adam-6224");
    ASSERT_TRUE(reading.profile);
    EXPECT_EQ(reading.profile->modules.front().channels, 2);
    EXPECT_EQ(reading.profile->source, config.path() + "/trelvik/profiles/adam-6224.toml");
}

// One served imitation and the library on it.
struct Served {
    Served(const std::string &profile, std::vector<std::string> options = {})
        : server(dir.path(), withProfile(profile, std::move(options))),
          library(libraryFor(server.link() + ",profile=" + profile)) {
        EXPECT_TRUE(server.running()) << server.log();
        handle = library.open(u"");
        EXPECT_NE(handle, 0u) << library.refusal();
    }
    static std::vector<std::string> withProfile(const std::string &profile,
                                                std::vector<std::string> options) {
        options.insert(options.begin(), {"--profile", profile});
        return options;
    }
    // The call's refusal, or "" when it succeeded.
    std::string refusal(bool success) { return success ? "" : library.refusal(); }

    TempDir dir;
    ServedRack server;
    ModuleLibrary library;
    uint32_t handle = 0;
};

// mbpoll, a Modbus master nobody here wrote, on the served imitation: one
// holding register (or several) at the number its manual gives, read or
// written; its standard output.
std::string mbpoll(const Served &served, int unit, std::vector<std::string> options) {
    std::vector<std::string> argv = {
        MBPOLL_PATH,          "-m", "tcp", "-p", std::to_string(served.server.port()), "-a",
        std::to_string(unit), "-t", "4",   "-1"};
    argv.insert(argv.end(), options.begin(), options.end());
    // The host, then any values to write.
    auto values = std::find(argv.begin(), argv.end(), "--");
    if (values == argv.end())
        argv.push_back("127.0.0.1");
    else
        *values = "127.0.0.1";
    return rack_test::runProgram(served.dir.path(), argv).out;
}

// Each line mbpoll prints for a register: "[121]: \t2500".
std::string reg(const std::string &number, int value) {
    return "[" + number + "]: \t" + std::to_string(value);
}

TEST(ProfileLinks, WaveshareCarriesOutputsAndRefusesTheRest) {
    Served served("waveshare-ao8-voltage", {"--modules", "3"});
    ModuleLibrary &library = served.library;
    const uint32_t h = served.handle;
    float value = -1.0f;
    int enable = -1, mode = -1;
    uint32_t timeout = 99;
    EXPECT_TRUE(library.writeOutput(h, 3, 7, 8, 10.0f));
    EXPECT_TRUE(library.readOutput(h, 3, 7, 8, &value));
    EXPECT_EQ(value, 10.0f);
    EXPECT_TRUE(library.writeOutput(h, 3, 0, 8, 2.5f));
    EXPECT_TRUE(library.readOutput(h, 3, 0, 8, &value));
    EXPECT_EQ(value, 2.5f);
    EXPECT_EQ(served.refusal(library.writeOutput(h, 3, 0, 8, 10.001f)),
              "10.001 V is outside 0 V to 10 V");
    EXPECT_EQ(served.refusal(library.writeOutput(h, 3, 0, 4, 1.0f)),
              "the module in slot 3 has 8 channels, not 4");
    EXPECT_EQ(served.refusal(library.writeOutput(h, 0, 0, 8, 1.0f)),
              "slot 0 is no Modbus address of this device (1 to 255)");
    const std::string noValues = "the module keeps no power-on or safe value that Modbus can reach";
    EXPECT_EQ(served.refusal(library.writePowerOnValue(h, 3, 0, 8, 1.0f)), noValues);
    EXPECT_EQ(served.refusal(library.readSafeValue(h, 3, 0, 8, &value)), noValues);
    const std::string noWatchdog = "the module has no watchdog that Modbus can reach";
    EXPECT_EQ(served.refusal(library.setWatchdogConfig(h, 3, 1, 50, 0)), noWatchdog);
    EXPECT_EQ(served.refusal(library.getWatchdogConfig(h, 3, &enable, &timeout, &mode)),
              noWatchdog);
    EXPECT_EQ(served.refusal(library.resetWatchdog(h, 3)), noWatchdog);
    EXPECT_EQ(served.refusal(library.refreshWatchdog(h, 3)), noWatchdog);
    EXPECT_TRUE(library.close(h));
}

TEST(ProfileLinks, IsmaSharesItsDefaultValueAndLeavesTheSafeStateByWriting) {
    Served served("isma-4u4a-h", {"--modules", "5"});
    ModuleLibrary &library = served.library;
    const uint32_t h = served.handle;
    float value = -1.0f;
    int enable = -1, mode = -1;
    uint32_t timeout = 99;
    EXPECT_TRUE(library.writeOutput(h, 5, 2, 4, 7.5f));
    EXPECT_TRUE(library.readOutput(h, 5, 2, 4, &value));
    EXPECT_EQ(value, 7.5f);
    EXPECT_TRUE(library.writePowerOnValue(h, 5, 2, 4, 1.25f));
    EXPECT_TRUE(library.readSafeValue(h, 5, 2, 4, &value));
    EXPECT_EQ(value, 1.25f);
    // The one register holds it: nothing to write, and nothing written.
    EXPECT_TRUE(library.writeSafeValue(h, 5, 2, 4, 1.25f));
    EXPECT_NE(library.note().find("one register"), std::string::npos);
    EXPECT_EQ(served.refusal(library.writeSafeValue(h, 5, 2, 4, 2.0f)),
              "this module's power-on and safe values are one register: write the power-on "
              "value");
    EXPECT_EQ(served.refusal(library.setWatchdogConfig(h, 5, 1, 25, 0)),
              "its watchdog counts whole seconds: 25 tenths cannot be set");
    EXPECT_TRUE(library.getWatchdogConfig(h, 5, &enable, &timeout, &mode));
    EXPECT_EQ(std::tie(enable, timeout, mode), std::tuple(0, 0u, 0));
    EXPECT_TRUE(library.setWatchdogConfig(h, 5, 1, 10, 0));
    EXPECT_TRUE(library.getWatchdogConfig(h, 5, &enable, &timeout, &mode));
    EXPECT_EQ(std::tie(enable, timeout, mode), std::tuple(1, 10u, 0));
    EXPECT_EQ(served.refusal(library.setWatchdogConfig(h, 5, 1, 10, 1)),
              "watchdog mode 1 is not 0, the only mode");
    // Any request restarts the count: silence longer than the second lets
    // it expire, and the outputs take the default value.
    std::this_thread::sleep_for(1500ms);
    EXPECT_TRUE(library.readOutput(h, 5, 2, 4, &value));
    EXPECT_EQ(value, 1.25f);
    EXPECT_TRUE(library.resetWatchdog(h, 5));
    EXPECT_NE(library.note().find("next output write"), std::string::npos);
    EXPECT_TRUE(library.writeOutput(h, 5, 2, 4, 3.0f));
    EXPECT_TRUE(library.readOutput(h, 5, 2, 4, &value));
    EXPECT_EQ(value, 3.0f);
    EXPECT_TRUE(library.setWatchdogConfig(h, 5, 0, 10, 0));
    EXPECT_TRUE(library.getWatchdogConfig(h, 5, &enable, &timeout, &mode));
    EXPECT_EQ(std::tie(enable, timeout, mode), std::tuple(0, 0u, 0));
}

// 40019 bit c drives output c+1 at 10 V and its value register at 0; 40144
// does so after power-on: the value calls refuse such a channel rather than
// report 0 V.
TEST(ProfileLinks, IsmaRefusesAChannelPutToDigitalUse) {
    Served served("isma-4u4a-h", {"--modules", "5"});
    ModuleLibrary &library = served.library;
    const uint32_t h = served.handle;
    float value = -1.0f;
    EXPECT_TRUE(library.writeOutput(h, 5, 2, 4, 7.5f));
    mbpoll(served, 5, {"-r", "19", "--", "4"});
    EXPECT_NE(mbpoll(served, 5, {"-r", "123"}).find(reg("123", 0)), std::string::npos);
    const std::string digital = "channel 2's output is set to digital use (bit 2 of register 18): "
                                "it drives 0 or full scale while its value register reads 0";
    EXPECT_EQ(served.refusal(library.readOutput(h, 5, 2, 4, &value)), digital);
    EXPECT_EQ(served.refusal(library.writeOutput(h, 5, 2, 4, 1.0f)), digital);
    EXPECT_TRUE(library.writeOutput(h, 5, 1, 4, 1.0f)) << library.refusal();
    EXPECT_TRUE(library.readPowerOnValue(h, 5, 2, 4, &value)) << library.refusal();

    mbpoll(served, 5, {"-r", "144", "--", "2"});
    const std::string stored = "channel 1's power-on and safe state is set to digital use (bit 1 "
                               "of register 143): it drives 0 or full scale while its value "
                               "register reads 0";
    EXPECT_EQ(served.refusal(library.readPowerOnValue(h, 5, 1, 4, &value)), stored);
    EXPECT_EQ(served.refusal(library.readSafeValue(h, 5, 1, 4, &value)), stored);
    EXPECT_EQ(served.refusal(library.writePowerOnValue(h, 5, 1, 4, 1.0f)), stored);
    EXPECT_TRUE(library.readOutput(h, 5, 1, 4, &value));
    EXPECT_EQ(value, 1.0f);
}

TEST(ProfileLinks, AdamKeepsSeparateStartupAndSafetyValuesAndHasNoModbusWatchdog) {
    Served served("adam-6224");
    ModuleLibrary &library = served.library;
    const uint32_t h = served.handle;
    float value = -1.0f;
    // Its channels come up at type code 0x0182, 0 to 20 mA.
    EXPECT_TRUE(library.writeOutput(h, 1, 1, 4, 12.0f));
    EXPECT_TRUE(library.readOutput(h, 1, 1, 4, &value));
    EXPECT_FLOAT_EQ(value, 2457 * 20.0f / 4095); // the count nearest 12 mA
    EXPECT_TRUE(library.writePowerOnValue(h, 1, 3, 4, 4.0f));
    EXPECT_TRUE(library.writeSafeValue(h, 1, 3, 4, 20.0f));
    EXPECT_TRUE(library.readPowerOnValue(h, 1, 3, 4, &value));
    EXPECT_FLOAT_EQ(value, 4.0f);
    EXPECT_TRUE(library.readSafeValue(h, 1, 3, 4, &value));
    EXPECT_FLOAT_EQ(value, 20.0f);
    EXPECT_EQ(served.refusal(library.writeOutput(h, 1, 1, 4, 20.5f)),
              "20.5 mA is outside 0 mA to 20 mA");
    EXPECT_EQ(served.refusal(library.refreshWatchdog(h, 1)),
              "the module's communication watchdog is set in the vendor's utility, not over "
              "Modbus");
}

TEST(ProfileLinks, WagoCouplerPlacesTerminalsByItsListAndLatchesItsWatchdog) {
    Served served("wago-750-352", {"--modules", "556,559"});
    ModuleLibrary &library = served.library;
    const uint32_t h = served.handle;
    float value = -1.0f;
    int enable = -1, mode = -1;
    uint32_t timeout = 99;
    EXPECT_TRUE(library.writeOutput(h, 1, 1, 2, -10.0f));
    EXPECT_TRUE(library.writeOutput(h, 2, 0, 4, 5.0f));
    EXPECT_TRUE(library.readOutput(h, 2, 0, 4, &value));
    EXPECT_EQ(value, 16384 * 10.0f / 32767);
    EXPECT_TRUE(library.readOutput(h, 1, 1, 2, &value));
    EXPECT_EQ(value, -10.0f);
    EXPECT_EQ(served.refusal(library.writeOutput(h, 3, 0, 4, 1.0f)),
              "there is no module at position 3: the coupler lists 2");
    EXPECT_EQ(served.refusal(library.writeOutput(h, 2, 0, 2, 1.0f)),
              "the module in slot 2 has 4 channels, not 2");
    EXPECT_EQ(served.refusal(library.readPowerOnValue(h, 2, 0, 4, &value)),
              "the coupler keeps no power-on or safe value that Modbus can reach");
    // One watchdog for the coupler, reached through any slot.
    EXPECT_TRUE(library.setWatchdogConfig(h, 2, 1, 5, 0));
    EXPECT_EQ(library.note(), "the watchdog is the whole device's: set for every slot");
    EXPECT_TRUE(library.getWatchdogConfig(h, 1, &enable, &timeout, &mode));
    EXPECT_EQ(std::tie(enable, timeout, mode), std::tuple(1, 5u, 0));
    std::this_thread::sleep_for(800ms);
    // Expired, the coupler refuses every request until it is reset.
    std::string refused = served.refusal(library.writeOutput(h, 2, 0, 4, 1.0f));
    EXPECT_NE(refused.find("is in its safe state"), std::string::npos) << refused;
    EXPECT_FALSE(library.readOutput(h, 1, 0, 2, &value));
    EXPECT_TRUE(library.resetWatchdog(h, 2)) << library.refusal();
    EXPECT_TRUE(library.setWatchdogConfig(h, 2, 0, 0, 0)) << library.refusal();
    EXPECT_TRUE(library.writeOutput(h, 2, 0, 4, 1.0f));
    EXPECT_TRUE(library.getWatchdogConfig(h, 1, &enable, &timeout, &mode));
    EXPECT_EQ(std::tie(enable, timeout, mode), std::tuple(0, 0u, 0));
}

// A device imitated inside the test and served over a socket pair, so that
// the test can switch it off and on between calls.
class DeviceInProcess {
public:
    DeviceInProcess(const rack::Profile &profile, std::string_view modules, rack::Rack::Now now) {
        std::string error;
        server_ = rack::ProfileServer::create(profile, modules, std::move(now), error);
        EXPECT_TRUE(server_) << error;
        EXPECT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sockets_), 0);
        thread_ = std::thread([this] { serve(); });
    }
    ~DeviceInProcess() {
        shutdown(sockets_[1], SHUT_RDWR);
        thread_.join();
        close(sockets_[1]);
    }
    // The link's side; the connection made on it owns it.
    std::unique_ptr<rack::ModbusConnection> connection() {
        return rack::ModbusConnection::overSocket(sockets_[0], 2000);
    }
    // Only between calls, while the device waits for the next request.
    rack::ProfileServer &server() { return *server_; }

private:
    void serve() {
        rack::ModbusResponder responder(*server_, rack::programIdentity());
        rack::TcpFraming framing(responder, server_->unit());
        uint8_t bytes[512];
        for (;;) {
            ssize_t got = read(sockets_[1], bytes, sizeof bytes);
            if (got <= 0 || !framing.take(bytes, static_cast<size_t>(got)))
                return;
            std::vector<uint8_t> &out = framing.output();
            if (write(sockets_[1], out.data(), out.size()) != ssize_t(out.size()))
                return;
            out.clear();
        }
    }

    std::unique_ptr<rack::ProfileServer> server_;
    int sockets_[2] = {-1, -1};
    std::thread thread_;
};

// The coupler loses its watchdog time at a power cycle unless it was saved
// (0x100B): Set WDT Config saves it, as the rack keeps its settings; a link
// whose profile lacks the save leaves it to be lost.
TEST(ProfileLinks, WagoSavesTheWatchdogTimeSoThatAPowerCycleKeepsIt) {
    const rack::Profile saving = shipped("wago-750-352");
    ASSERT_TRUE(saving.save);
    EXPECT_EQ(saving.save->address, 0x100B);
    rack::Profile notSaving = saving;
    notSaving.save.reset();
    for (auto [profile, kept] : {std::pair{&saving, 50u}, {&notSaving, 0u}}) {
        rack_test::FakeClock clock;
        DeviceInProcess device(saving, "559", clock.source());
        rack::MakerMapLink link(*profile, device.connection());
        link.setName("tcp:coupler");
        ASSERT_TRUE(link.setWatchdogConfig(1, 1, 50, 0)) << link.refusal();
        device.server().powerCycle();
        int enable = -1, mode = -1;
        uint32_t timeout = 99;
        ASSERT_TRUE(link.getWatchdogConfig(1, &enable, &timeout, &mode)) << link.refusal();
        EXPECT_EQ(std::tie(enable, timeout, mode), std::tuple(kept ? 1 : 0, kept, 0))
            << (profile->save ? "saved" : "not saved");
        // An output is no setting: nothing is saved for it, and a power
        // cycle takes it back to 0, the coupler keeping no power-on value.
        ASSERT_TRUE(link.writeOutput(1, 0, 4, 5.0f)) << link.refusal();
        device.server().powerCycle();
        float value = -1.0f;
        ASSERT_TRUE(link.readOutput(1, 0, 4, &value)) << link.refusal();
        EXPECT_EQ(value, 0.0f);
    }
}

// A mixed node: digital terminals (bit 15 in 0x2030) and analog input
// terminals take no word of the analog output image, before and between the
// AO terminals; an unknown terminal leaves only the places after it untold.
TEST(ProfileLinks, WagoPlacesTerminalsByTheOutputImageOfAMixedNode) {
    Served served("wago-750-352", {"--modules", "33282,455,559,459,556"});
    ModuleLibrary &library = served.library;
    EXPECT_TRUE(library.writeOutput(served.handle, 3, 1, 4, 10.0f)) << library.refusal();
    EXPECT_TRUE(library.writeOutput(served.handle, 5, 0, 2, -10.0f)) << library.refusal();
    std::string image = mbpoll(served, 1, {"-0", "-r", "0x0200", "-c", "6"});
    for (auto [number, value] : {std::pair{"512", 0}, {"513", 32760}, {"516", -32767 & 0xFFFF}})
        EXPECT_NE(image.find(reg(number, value)), std::string::npos) << image;
    EXPECT_EQ(served.refusal(library.writeOutput(served.handle, 1, 0, 4, 1.0f)),
              "position 1 holds a digital module (0x8202), not one this profile knows (750-559, "
              "750-556)");
    EXPECT_EQ(served.refusal(library.readOutput(served.handle, 2, 0, 4, nullptr)),
              "position 2 holds module 455, which has no analog outputs of this profile's");

    rack::Profile knowing = shipped("wago-750-352");
    knowing.terminals.push_back({461, 0});
    rack_test::FakeClock clock;
    DeviceInProcess device(knowing, "559,461,556", clock.source());
    rack::MakerMapLink link(shipped("wago-750-352"), device.connection());
    link.setName("tcp:coupler");
    EXPECT_TRUE(link.writeOutput(1, 3, 4, 10.0f)) << link.refusal();
    EXPECT_FALSE(link.writeOutput(3, 0, 2, 1.0f));
    EXPECT_EQ(link.refusal(), "position 2 holds module 461, which this profile does not know: "
                              "where the outputs of position 3 lie cannot be told");
}

// "Writing of a value not equal to zero starts the watchdog": a trigger at
// 0xFFFF goes on to 1, never to 0, and the watchdog then runs out.
TEST(ProfileLinks, WagoTriggerAt0xFFFFStillStartsTheWatchdog) {
    rack_test::FakeClock clock;
    DeviceInProcess device(shipped("wago-750-352"), "559", clock.source());
    const uint8_t triggerAtTop[] = {0x06, 0x10, 0x03, 0xFF, 0xFF};
    ASSERT_EQ(device.server().answer(1, triggerAtTop, sizeof triggerAtTop), 0);
    rack::MakerMapLink link(shipped("wago-750-352"), device.connection());
    link.setName("tcp:coupler");
    ASSERT_TRUE(link.setWatchdogConfig(1, 1, 5, 0)) << link.refusal();
    const uint8_t readTrigger[] = {0x03, 0x10, 0x03, 0x00, 0x01};
    ASSERT_EQ(device.server().answer(1, readTrigger, sizeof readTrigger), 0);
    EXPECT_EQ(device.server().registers()[0x1003], 1);
    clock.advance(400ms);
    EXPECT_TRUE(link.writeOutput(1, 0, 4, 1.0f)) << link.refusal();
    clock.advance(200ms);
    EXPECT_FALSE(link.writeOutput(1, 0, 4, 1.0f));
    EXPECT_NE(link.refusal().find("is in its safe state"), std::string::npos) << link.refusal();
}

TEST(ProfileLinks, CouplerRefusesAModuleItDoesNotKnow) {
    // A 750-559 profile alone, so that the served 750-556 is foreign to it.
    TempDir config;
    ConfigHome home(config.path());
    std::filesystem::create_directories(config.path() + "/trelvik/profiles");
    std::string text = rack_test::builtinProfileText("wago-750-352");
    text.replace(text.find("name = \"wago-750-352\""), 21, "name = \"wago-559\"");
    text.replace(text.find("id = 556"), 8, "id = 999");
    rack_test::WriteFile(config.path() + "/trelvik/profiles/wago-559.toml", text);
    TempDir state;
    ServedRack server(state.path(), {"--profile", "wago-750-352", "--modules", "556,559"});
    ModuleLibrary library = libraryFor(server.link() + ",profile=wago-559");
    uint32_t h = library.open(u"");
    ASSERT_NE(h, 0u) << library.refusal();
    EXPECT_FALSE(library.writeOutput(h, 1, 0, 2, 1.0f));
    EXPECT_EQ(library.refusal(),
              "position 1 holds module 556, not one this profile knows (750-559, 750-556)");
    EXPECT_FALSE(library.writeOutput(h, 2, 0, 4, 1.0f));
    EXPECT_EQ(library.refusal(), "position 1 holds module 556, which this profile does not "
                                 "know: where the outputs of position 2 lie cannot be told");
}

TEST(ProfileLinks, SerialModulesOverRtu) {
    struct Case {
        std::string profile, address, unit;
        int channel, total;
        float value;
        std::string line; // the manual's factory settings
    };
    const Case cases[] = {
        {"isma-4u4a-h", "7", "V", 3, 4, 9.999f, "115200,N,8,1"},
        {"waveshare-ao8-current", "1", "mA", 0, 8, 20.0f, "9600,N,8,1"},
    };
    for (const Case &c : cases) {
        TempDir dir;
        rack_test::PtyPair pty(dir.path());
        // The profile gives the line settings the texts leave out, to the
        // imitation as to the link.
        ServedRack server(dir.path(),
                          {"--profile", c.profile, "--modules", c.address, "--rtu", pty.serverEnd});
        ASSERT_TRUE(server.running()) << server.log();
        EXPECT_NE(server.log().find(pty.serverEnd + " at " + c.line), std::string::npos)
            << server.log();
        ModuleLibrary library = libraryFor("rtu:" + pty.linkEnd + ",profile=" + c.profile);
        uint32_t h = library.open(u"");
        ASSERT_NE(h, 0u) << library.refusal();
        const int slot = std::stoi(c.address);
        float value = -1.0f;
        EXPECT_TRUE(library.writeOutput(h, slot, c.channel, c.total, c.value)) << library.refusal();
        EXPECT_TRUE(library.readOutput(h, slot, c.channel, c.total, &value)) << library.refusal();
        EXPECT_FLOAT_EQ(value, c.value) << c.profile;
        EXPECT_EQ(library.unit(h, slot), c.unit);
        // Another address on the line is not this module's: no answer.
        EXPECT_FALSE(library.writeOutput(h, slot + 1, c.channel, c.total, c.value));
        EXPECT_NE(library.refusal().find("no answer"), std::string::npos) << library.refusal();
    }
}

} // namespace

namespace {

// A float32 raw in each word order, written with function 16 as one
// request and read word by word by mbpoll: 3.14159f is 0x40490FD0.
TEST(ProfileInterop, Float32InEachWordOrderOnTheWire) {
    TempDir config;
    ConfigHome home(config.path());
    std::filesystem::create_directories(config.path() + "/trelvik/profiles");
    const struct {
        const char *order;
        int high, low; // the words at channel 1's two registers
    } cases[] = {{"ABCD", 0x4049, 0x0FD0},
                 {"CDAB", 0x0FD0, 0x4049},
                 {"BADC", 0x4940, 0xD00F},
                 {"DCBA", 0xD00F, 0x4940}};
    for (const auto &c : cases) {
        std::string name = std::string("float-") + c.order;
        std::transform(name.begin(), name.end(), name.begin(), ::tolower);
        std::string text = kMinimal;
        text.replace(text.find("name = \"mini\""), 13, "name = \"" + name + "\"");
        text.replace(text.find("write = 0\nread = 0"), 18,
                     "write = 0x20\nread = 0x20\nraw = \"float32\"\nword_order = \"" +
                         std::string(c.order) + "\"");
        text.replace(text.find("raw_high = 1000"), 15, "raw_high = 10.0");
        rack_test::WriteFile(config.path() + "/trelvik/profiles/" + name + ".toml", text);
        Served served(name);
        ASSERT_NE(served.handle, 0u) << c.order;
        EXPECT_TRUE(served.library.writeOutput(served.handle, 1, 1, 2, 3.14159f))
            << served.library.refusal();
        std::string words = mbpoll(served, 1, {"-0", "-r", "0x22", "-c", "2"});
        EXPECT_NE(words.find(reg("34", c.high)), std::string::npos) << c.order << "\n" << words;
        EXPECT_NE(words.find(reg("35", c.low)), std::string::npos) << c.order << "\n" << words;
        float value = -1.0f;
        EXPECT_TRUE(served.library.readOutput(served.handle, 1, 1, 2, &value));
        EXPECT_EQ(value, 3.14159f) << c.order;
        // Half a value is refused: it is written whole.
        std::string half = mbpoll(served, 1, {"-0", "-r", "0x22", "--", "1"});
        EXPECT_EQ(half.find("Written 1 references"), std::string::npos) << half;
        EXPECT_TRUE(served.library.readOutput(served.handle, 1, 1, 2, &value));
        EXPECT_EQ(value, 3.14159f) << c.order;
    }
}

TEST(ProfileInterop, MbpollAgreesAtTheManualsRegisterNumbers) {
    {
        // The product page's example: 0x03E8 at 0x0000 is 1 mA on channel 1,
        // 0x1388 is 5 mA.
        Served served("waveshare-ao8-current");
        EXPECT_TRUE(served.library.writeOutput(served.handle, 1, 0, 8, 1.0f));
        EXPECT_NE(mbpoll(served, 1, {"-0", "-r", "0"}).find(reg("0", 0x03E8)), std::string::npos);
        mbpoll(served, 1, {"-0", "-r", "1", "--", "5000"});
        float value = -1.0f;
        EXPECT_TRUE(served.library.readOutput(served.handle, 1, 1, 8, &value));
        EXPECT_EQ(value, 5.0f);
    }
    {
        // 40121 on: outputs in mV; 40145 on: default states; 40141: watchdog
        // seconds (mbpoll counts 4xxxx references from 1, as the manual does).
        Served served("isma-4u4a-h", {"--modules", "5"});
        EXPECT_TRUE(served.library.writeOutput(served.handle, 5, 0, 4, 2.5f));
        EXPECT_TRUE(served.library.writePowerOnValue(served.handle, 5, 1, 4, 1.0f));
        std::string read = mbpoll(served, 5, {"-r", "121"});
        EXPECT_NE(read.find(reg("121", 2500)), std::string::npos) << read;
        EXPECT_NE(mbpoll(served, 5, {"-r", "146"}).find(reg("146", 1000)), std::string::npos);
        mbpoll(served, 5, {"-r", "141", "--", "3"});
        int enable = -1, mode = -1;
        uint32_t timeout = 0;
        EXPECT_TRUE(served.library.getWatchdogConfig(served.handle, 5, &enable, &timeout, &mode));
        EXPECT_EQ(timeout, 30u);
    }
    {
        // 40001 on: raw 0 to 4095; 40201 on: type codes; 40401 on and 40411
        // on: startup and safety values.
        Served served("adam-6224");
        mbpoll(served, 1, {"-r", "202", "--", std::to_string(0x0148)}); // channel 1: 0-10 V
        EXPECT_TRUE(served.library.writeOutput(served.handle, 1, 1, 4, 10.0f));
        EXPECT_EQ(served.library.unit(served.handle, 1), "V");
        EXPECT_NE(mbpoll(served, 1, {"-r", "2"}).find(reg("2", 4095)), std::string::npos);
        EXPECT_TRUE(served.library.writePowerOnValue(served.handle, 1, 0, 4, 10.0f)); // 0-20 mA
        EXPECT_TRUE(served.library.writeSafeValue(served.handle, 1, 0, 4, 20.0f));
        EXPECT_NE(mbpoll(served, 1, {"-r", "401"}).find(reg("401", 2048)), std::string::npos);
        EXPECT_NE(mbpoll(served, 1, {"-r", "411"}).find(reg("411", 4095)), std::string::npos);
    }
    {
        // 0x0020 on: floats, the low word first; 2.5 V is 0x40200000.
        Served served("brainboxes-ed-560");
        EXPECT_TRUE(served.library.writeOutput(served.handle, 1, 0, 4, 2.5f));
        std::string words = mbpoll(served, 1, {"-0", "-r", "0x20", "-c", "2"});
        EXPECT_NE(words.find(reg("32", 0x0000)), std::string::npos) << words;
        EXPECT_NE(words.find(reg("33", 0x4020)), std::string::npos) << words;
    }
    {
        // Protocol addresses, as the coupler's manual gives them: 0x2030 the
        // module list, 0x0200 on the outputs read back, 0x1000 the
        // watchdog's time in 100 ms.
        Served served("wago-750-352", {"--modules", "556,559"});
        std::string list = mbpoll(served, 1, {"-0", "-r", "0x2030", "-c", "3"});
        for (auto [number, value] : {std::pair{"8240", 352}, {"8241", 556}, {"8242", 559}})
            EXPECT_NE(list.find(reg(number, value)), std::string::npos) << list;
        EXPECT_TRUE(served.library.writeOutput(served.handle, 2, 1, 4, 10.0f));
        EXPECT_NE(mbpoll(served, 1, {"-0", "-r", "0x0203"}).find(reg("515", 32760)),
                  std::string::npos);
        mbpoll(served, 1, {"-0", "-r", "0x1000", "--", "50"});
        // 0x100B takes the 1 that saves the watchdog's settings.
        std::string saved = mbpoll(served, 1, {"-0", "-r", "0x100B", "--", "1"});
        EXPECT_NE(saved.find("Written 1 references"), std::string::npos) << saved;
        int enable = -1, mode = -1;
        uint32_t timeout = 0;
        EXPECT_TRUE(served.library.getWatchdogConfig(served.handle, 1, &enable, &timeout, &mode));
        EXPECT_EQ(timeout, 50u);
    }
}

TEST(ProfileTool, ListsProfilesAndChecksAUsersFile) {
    TempDir dir;
    rack_test::ChildResult listed =
        rack_test::runProgram(dir.path(), {TRELVIK_RACK_PATH, "profiles"});
    EXPECT_EQ(listed.exitStatus, 0) << listed.err;
    for (const char *text : {"wago-750-352 (built in)", "waveshare-ao8-voltage (built in)",
                             "Reset WDT (qel_ResetModuleWDT): restarts the count"})
        EXPECT_NE(listed.out.find(text), std::string::npos) << text;

    std::string file = dir.path() + "/mine.toml";
    std::string text = kMinimal;
    rack_test::WriteFile(file, text);
    rack_test::ChildResult good =
        rack_test::runProgram(dir.path(), {TRELVIK_RACK_PATH, "profiles", "--check", file});
    EXPECT_EQ(good.exitStatus, 0) << good.err;
    EXPECT_NE(good.out.find("carries: opening the link (uart_Open), closing the link "
                            "(uart_Close), Write AO (qel_WriteAO), Read AO (qel_ReadAO)"),
              std::string::npos)
        << good.out;
    text.replace(text.find("write = 0"), 9, "write = -1");
    text.replace(text.find("kind = \"none\""), 13, "kind = \"nil\"");
    rack_test::WriteFile(file, text);
    rack_test::ChildResult bad =
        rack_test::runProgram(dir.path(), {TRELVIK_RACK_PATH, "profiles", "--check", file});
    EXPECT_EQ(bad.exitStatus, 1);
    EXPECT_NE(bad.err.find(file + ":9:9: expected \"write\" to be an integer from 0 to 65535"),
              std::string::npos)
        << bad.err;
    EXPECT_NE(bad.err.find(file + ":13:8: expected \"kind\" to be one of"), std::string::npos)
        << bad.err;
}

} // namespace

namespace {

// The factory mapping: per channel a control/status word, left at 0, then
// the data word, read back where it was written; the compact mapping, the
// data words alone.
TEST(ProfileLinks, BeckhoffPlacesEachValueAfterItsControlWordOrCompact) {
    Served served("beckhoff-bk9000");
    ModuleLibrary &library = served.library;
    const uint32_t h = served.handle;
    // Off before the first write arms it: the test may idle past its second.
    EXPECT_TRUE(library.setWatchdogConfig(h, 1, 0, 0, 0)) << library.refusal();
    struct Value {
        int slot, channel;
        float value;
    };
    const Value values[] = {{1, 0, 10.0f}, {1, 1, 5.0f}, {2, 0, 20.0f}, {2, 1, 10.0f}};
    for (const Value &v : values)
        EXPECT_TRUE(library.writeOutput(h, v.slot, v.channel, 2, v.value)) << library.refusal();
    std::string image = mbpoll(served, 1, {"-0", "-r", "0x0800", "-c", "8"});
    for (int word = 0; word < 8; ++word)
        EXPECT_NE(image.find(reg(std::to_string(0x0800 + word), word % 2 == 0   ? 0
                                                                : word % 4 == 1 ? 0x7FFF
                                                                                : 16384)),
                  std::string::npos)
            << word << "\n"
            << image;
    for (const Value &v : values) {
        float value = -1.0f;
        EXPECT_TRUE(library.readOutput(h, v.slot, v.channel, 2, &value)) << library.refusal();
        EXPECT_NEAR(value, v.value, v.value / 32767);
    }
    EXPECT_EQ(library.unit(h, 2), "mA");
    EXPECT_EQ(served.refusal(library.writeOutput(h, 3, 0, 2, 1.0f)),
              "slot 3 is no position behind the coupler of this device (1 to 2)");

    rack::Profile compact = shipped("beckhoff-bk9000");
    for (rack::ProfileModule &module : compact.modules)
        module.controlWord = false;
    rack_test::FakeClock clock;
    DeviceInProcess device(compact, "", clock.source());
    rack::MakerMapLink link(compact, device.connection());
    link.setName("tcp:coupler");
    for (const Value &v : values)
        EXPECT_TRUE(link.writeOutput(v.slot, v.channel, 2, v.value)) << link.refusal();
    const uint8_t readImage[] = {0x03, 0x08, 0x00, 0x00, 0x04};
    ASSERT_EQ(device.server().answer(1, readImage, sizeof readImage), 0);
    const uint16_t *words = device.server().registers() + 0x0800;
    EXPECT_EQ(std::vector<uint16_t>(words, words + 4),
              (std::vector<uint16_t>{0x7FFF, 16384, 0x7FFF, 16384}));
}

// The telegram watchdog: 1000 ms from the factory, armed by the first output
// write, restarted by any telegram, so Refresh is one read; after an
// overflow the outputs stay at 0 until 0x1121 takes 0xBECF, then 0xAFFE.
// Its time is taken only before the first write after power-on.
TEST(ProfileLinks, BeckhoffTelegramWatchdogIsRefreshedAndReset) {
    rack_test::FakeClock clock;
    DeviceInProcess device(shipped("beckhoff-bk9000"), "", clock.source());
    rack::MakerMapLink link(shipped("beckhoff-bk9000"), device.connection());
    link.setName("tcp:coupler");
    int enable = -1, mode = -1;
    uint32_t timeout = 0;
    ASSERT_TRUE(link.getWatchdogConfig(2, &enable, &timeout, &mode)) << link.refusal();
    EXPECT_EQ(std::tie(enable, timeout, mode), std::tuple(1, 10u, 0));
    EXPECT_EQ(link.setWatchdogConfig(1, 1, 656, 0), false);
    EXPECT_EQ(link.refusal(), "its watchdog reaches at most 655 tenths of a second: 656 cannot be "
                              "set");
    ASSERT_TRUE(link.setWatchdogConfig(1, 1, 5, 0)) << link.refusal();
    float value = -1.0f;
    // Unarmed until an output is written.
    clock.advance(2s);
    ASSERT_TRUE(link.writeOutput(1, 0, 2, 5.0f)) << link.refusal();
    for (int refresh = 0; refresh < 3; ++refresh) {
        clock.advance(400ms);
        ASSERT_TRUE(link.refreshWatchdog(2)) << link.refusal();
    }
    ASSERT_TRUE(link.readOutput(1, 0, 2, &value));
    EXPECT_NEAR(value, 5.0f, 0.001f);
    clock.advance(600ms);
    ASSERT_TRUE(link.readOutput(1, 0, 2, &value));
    EXPECT_EQ(value, 0.0f);
    ASSERT_TRUE(link.writeOutput(1, 0, 2, 5.0f)) << link.refusal();
    ASSERT_TRUE(link.readOutput(1, 0, 2, &value));
    EXPECT_EQ(value, 0.0f) << "held in the safe state until reset";
    ASSERT_TRUE(link.resetWatchdog(1)) << link.refusal();
    ASSERT_TRUE(link.writeOutput(1, 0, 2, 5.0f)) << link.refusal();
    ASSERT_TRUE(link.readOutput(1, 0, 2, &value));
    EXPECT_NEAR(value, 5.0f, 0.001f);
    // Armed: the time is kept, and Set WDT Config says why.
    EXPECT_FALSE(link.setWatchdogConfig(1, 1, 20, 0));
    EXPECT_EQ(link.refusal(),
              "the BK9000 takes a new watchdog time only while its watchdog is not active, which "
              "it is from the first output write after power-on: switch the coupler off and on, "
              "and set the time before writing an output");
    device.server().powerCycle();
    ASSERT_TRUE(link.setWatchdogConfig(1, 1, 20, 0)) << link.refusal();
    ASSERT_TRUE(link.getWatchdogConfig(1, &enable, &timeout, &mode)) << link.refusal();
    EXPECT_EQ(timeout, 20u);
    EXPECT_EQ(link.readPowerOnValue(1, 0, 2, &value), false);
    EXPECT_NE(link.refusal().find("register communication"), std::string::npos);
}

// A profile that the reader would refuse, handed to the link directly: the
// link still sends no address past 65535, which would reach register 0.
TEST(ProfileLinks, NoAddressWrapsPastTheLastRegister) {
    Served served("waveshare-ao8-voltage", {"--modules", "1"});
    rack::Profile wrapping = shipped("waveshare-ao8-voltage");
    wrapping.modules.front().writeAddress = 0xFFFE;
    wrapping.modules.front().readAddress = 0xFFFE;
    rack::LinkSpec linkSpec = *rack::parseLinkText(served.server.link());
    rack::MakerMapLink link(wrapping, rack::ModbusConnection::open(linkSpec));
    EXPECT_FALSE(link.writeOutput(1, 2, 8, 5.0f));
    EXPECT_EQ(link.refusal(), "1 register from 65536 would lie past the last register "
                              "(65535)");
    float value = -1.0f;
    EXPECT_FALSE(link.readOutput(1, 3, 8, &value));
    EXPECT_EQ(link.refusal(), "1 register from 65537 would lie past the last register "
                              "(65535)");
    ASSERT_TRUE(served.library.readOutput(served.handle, 1, 0, 8, &value));
    EXPECT_EQ(value, 0.0f);
}

} // namespace
