// Every refusal returns false and changes nothing: not the outputs, not the
// memory, not the file.
#include "link_text.h"
#include "module_library.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <functional>
#include <limits>
#include <string>

namespace {

using rack::ModuleLibrary;
using rack_test::TempDir;

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInfinity = std::numeric_limits<float>::infinity();

// Everything a caller can observe of the rack, read through the library.
std::vector<float> observe(ModuleLibrary &library, uint32_t handle) {
    std::vector<float> seen;
    for (int slot = 1; slot <= 3; ++slot) {
        int total = rack::defaultLayout()[slot]->channels;
        for (int channel = 0; channel < total; ++channel) {
            float value = 0.0f;
            library.readOutput(handle, slot, channel, total, &value);
            seen.push_back(value);
            library.readPowerOnValue(handle, slot, channel, total, &value);
            seen.push_back(value);
            library.readSafeValue(handle, slot, channel, total, &value);
            seen.push_back(value);
        }
        int enable = 0, mode = 0;
        uint32_t timeout = 0;
        library.getWatchdogConfig(handle, slot, &enable, &timeout, &mode);
        seen.insert(seen.end(), {float(enable), float(timeout), float(mode)});
    }
    return seen;
}

class RefusalTest : public testing::Test {
protected:
    RefusalTest()
        : library(
              rack::Rack(rack::defaultLayout(), rack::StateFile(dir.stateFile()), clock.source())),
          handle(library.open(u"")) {
        // Settings that differ from the factory, so a refusal that resets
        // something shows.
        EXPECT_TRUE(library.writeOutput(handle, 1, 0, 4, -3.5f));
        EXPECT_TRUE(library.writePowerOnValue(handle, 2, 7, 8, 19.0f));
        EXPECT_TRUE(library.writeSafeValue(handle, 3, 1, 2, 7.25f));
        EXPECT_TRUE(library.setWatchdogConfig(handle, 1, 1, 300, 0));
    }

    TempDir dir;
    rack_test::FakeClock clock;
    ModuleLibrary library;
    uint32_t handle;
};

constexpr const char *kTimeoutOutsideMinus1 =
    "watchdog timeout -1 is outside 0 to 65535 (tenths of a second; 0 switches the watchdog off)";
constexpr const char *kTimeoutOutside65536 = "watchdog timeout 65536 is outside 0 to 65535 (tenths "
                                             "of a second; 0 switches the watchdog off)";

struct Refusal {
    const char *what;
    const char *reason; // what refusal() says, as the trace shows it
    std::function<bool(ModuleLibrary &, uint32_t handle)> call;
};

struct Operation {
    const char *what;
    std::function<bool(ModuleLibrary &, uint32_t handle)> call;
};

TEST_F(RefusalTest, RefusedCallsReturnFalseAndChangeNothing) {
    float value = 0.0f;
    int enable = 0, mode = 0;
    uint32_t timeout = 0;
    const Refusal refusals[] = {
        // Slots outside the rack or empty.
        {"slot -1", "slot -1 is outside the rack (0 to 7)",
         [](auto &l, auto h) { return l.writeOutput(h, -1, 0, 4, 1.0f); }},
        {"empty slot 0", "slot 0 is empty",
         [](auto &l, auto h) { return l.writeOutput(h, 0, 0, 4, 1.0f); }},
        {"empty slot 4", "slot 4 is empty",
         [](auto &l, auto h) { return l.writePowerOnValue(h, 4, 0, 4, 1.0f); }},
        {"slot 8", "slot 8 is outside the rack (0 to 7)",
         [](auto &l, auto h) { return l.writeSafeValue(h, 8, 0, 4, 1.0f); }},
        {"slot INT_MIN", "slot -2147483648 is outside the rack (0 to 7)",
         [](auto &l, auto h) { return l.writeOutput(h, INT_MIN, 0, 4, 1.0f); }},
        {"watchdog on empty slot", "slot 0 is empty",
         [](auto &l, auto h) { return l.setWatchdogConfig(h, 0, 1, 10, 0); }},
        {"reset on slot 8", "slot 8 is outside the rack (0 to 7)",
         [](auto &l, auto h) { return l.resetWatchdog(h, 8); }},
        {"refresh on empty slot", "slot 5 is empty",
         [](auto &l, auto h) { return l.refreshWatchdog(h, 5); }},
        {"read on empty slot", "slot 7 is empty",
         [&](auto &l, auto h) { return l.readOutput(h, 7, 0, 4, &value); }},
        // A total that is not the module's channel count.
        {"total 3 of 4", "the module in slot 1 has 4 channels, not 3",
         [](auto &l, auto h) { return l.writeOutput(h, 1, 0, 3, 1.0f); }},
        {"total 5 of 4", "the module in slot 1 has 4 channels, not 5",
         [](auto &l, auto h) { return l.writePowerOnValue(h, 1, 0, 5, 1.0f); }},
        {"total 0", "the module in slot 2 has 8 channels, not 0",
         [&](auto &l, auto h) { return l.readSafeValue(h, 2, 0, 0, &value); }},
        {"total of another slot", "the module in slot 3 has 2 channels, not 4",
         [](auto &l, auto h) { return l.writeOutput(h, 3, 0, 4, 1.0f); }},
        // Channels outside 0 to total - 1.
        {"channel -1", "channel -1 is outside 0 to 3",
         [](auto &l, auto h) { return l.writeOutput(h, 1, -1, 4, 1.0f); }},
        {"channel 4 of 4", "channel 4 is outside 0 to 3",
         [](auto &l, auto h) { return l.writeSafeValue(h, 1, 4, 4, 1.0f); }},
        {"channel 8 of 8", "channel 8 is outside 0 to 7",
         [&](auto &l, auto h) { return l.readPowerOnValue(h, 2, 8, 8, &value); }},
        // Values outside the channel's range, or not a number.
        {"above +10 V", "10.001 V is outside -10 V to +10 V",
         [](auto &l, auto h) { return l.writeOutput(h, 1, 0, 4, 10.001f); }},
        {"below -10 V", "-10.5 V is outside -10 V to +10 V",
         [](auto &l, auto h) { return l.writePowerOnValue(h, 1, 1, 4, -10.5f); }},
        {"below 0 mA", "-0.1 mA is outside 0 mA to 20 mA",
         [](auto &l, auto h) { return l.writeOutput(h, 2, 0, 8, -0.1f); }},
        {"above 20 mA", "20.01 mA is outside 0 mA to 20 mA",
         [](auto &l, auto h) { return l.writeSafeValue(h, 2, 3, 8, 20.01f); }},
        {"negative on 0-10 V", "-1 V is outside 0 V to 10 V",
         [](auto &l, auto h) { return l.writeOutput(h, 3, 0, 2, -1.0f); }},
        {"NaN output", "the value is not a number; the range is -10 V to +10 V",
         [](auto &l, auto h) { return l.writeOutput(h, 1, 0, 4, kNaN); }},
        {"NaN power-on", "the value is not a number; the range is -10 V to +10 V",
         [](auto &l, auto h) { return l.writePowerOnValue(h, 1, 0, 4, kNaN); }},
        {"NaN safe", "the value is not a number; the range is 0 V to 10 V",
         [](auto &l, auto h) { return l.writeSafeValue(h, 3, 0, 2, kNaN); }},
        {"infinity", "-inf V is outside -10 V to +10 V",
         [](auto &l, auto h) { return l.writeOutput(h, 1, 0, 4, -kInfinity); }},
        // Watchdog settings a module does not take.
        {"arm with timeout -1", kTimeoutOutsideMinus1,
         [](auto &l, auto h) { return l.setWatchdogConfig(h, 2, 1, -1, 0); }},
        {"arm with timeout 65536", kTimeoutOutside65536,
         [](auto &l, auto h) { return l.setWatchdogConfig(h, 2, 1, 65536, 0); }},
        {"enable 2", "watchdog enable 2 is neither 0 (off) nor 1 (on)",
         [](auto &l, auto h) { return l.setWatchdogConfig(h, 2, 2, 10, 0); }},
        {"enable -1", "watchdog enable -1 is neither 0 (off) nor 1 (on)",
         [](auto &l, auto h) { return l.setWatchdogConfig(h, 1, -1, 10, 0); }},
        {"mode 1", "watchdog mode 1 is not 0, the only mode",
         [](auto &l, auto h) { return l.setWatchdogConfig(h, 2, 1, 10, 1); }},
        {"disarm with mode 1", "watchdog mode 1 is not 0, the only mode",
         [](auto &l, auto h) { return l.setWatchdogConfig(h, 1, 0, 0, 1); }},
        {"disarm with timeout 65536", kTimeoutOutside65536,
         [](auto &l, auto h) { return l.setWatchdogConfig(h, 1, 0, 65536, 0); }},
        {"disarm with timeout -1", kTimeoutOutsideMinus1,
         [](auto &l, auto h) { return l.setWatchdogConfig(h, 1, 0, -1, 0); }},
        // Null pointers for an output.
        {"read output into null", "no place was given for the result (a null pointer)",
         [](auto &l, auto h) { return l.readOutput(h, 1, 0, 4, nullptr); }},
        {"read power-on into null", "no place was given for the result (a null pointer)",
         [](auto &l, auto h) { return l.readPowerOnValue(h, 1, 0, 4, nullptr); }},
        {"read safe into null", "no place was given for the result (a null pointer)",
         [](auto &l, auto h) { return l.readSafeValue(h, 1, 0, 4, nullptr); }},
        {"null enable", "no place was given for the result (a null pointer)",
         [&](auto &l, auto h) { return l.getWatchdogConfig(h, 1, nullptr, &timeout, &mode); }},
        {"null timeout", "no place was given for the result (a null pointer)",
         [&](auto &l, auto h) { return l.getWatchdogConfig(h, 1, &enable, nullptr, &mode); }},
        {"null mode", "no place was given for the result (a null pointer)",
         [&](auto &l, auto h) { return l.getWatchdogConfig(h, 1, &enable, &timeout, nullptr); }},
    };

    const std::vector<float> before = observe(library, handle);
    const std::string fileBefore = rack_test::ReadFile(dir.stateFile());
    for (const Refusal &refusal : refusals) {
        value = -99.0f;
        EXPECT_FALSE(refusal.call(library, handle)) << refusal.what;
        EXPECT_EQ(library.refusal(), refusal.reason) << refusal.what;
        EXPECT_EQ(value, -99.0f) << refusal.what << ": a refused read filled in its output";
        EXPECT_EQ(observe(library, handle), before) << refusal.what;
    }
    EXPECT_EQ(rack_test::ReadFile(dir.stateFile()), fileBefore);
}

// Every operation, called with a handle that is not open.
TEST_F(RefusalTest, HandlesThatAreNotOpenAreRefused) {
    uint32_t closed = library.open(u"");
    ASSERT_TRUE(library.close(closed));
    float value = -99.0f;
    int enable = -99, mode = -99;
    uint32_t timeout = 99;
    const Operation operations[] = {
        {"write AO", [](auto &l, auto h) { return l.writeOutput(h, 1, 0, 4, 1.0f); }},
        {"read AO", [&](auto &l, auto h) { return l.readOutput(h, 1, 0, 4, &value); }},
        {"write power-on", [](auto &l, auto h) { return l.writePowerOnValue(h, 1, 0, 4, 1.0f); }},
        {"read power-on", [&](auto &l, auto h) { return l.readPowerOnValue(h, 1, 0, 4, &value); }},
        {"write safe", [](auto &l, auto h) { return l.writeSafeValue(h, 1, 0, 4, 1.0f); }},
        {"read safe", [&](auto &l, auto h) { return l.readSafeValue(h, 1, 0, 4, &value); }},
        {"set watchdog", [](auto &l, auto h) { return l.setWatchdogConfig(h, 1, 0, 0, 0); }},
        {"get watchdog",
         [&](auto &l, auto h) { return l.getWatchdogConfig(h, 1, &enable, &timeout, &mode); }},
        {"reset watchdog", [](auto &l, auto h) { return l.resetWatchdog(h, 1); }},
        {"refresh watchdog", [](auto &l, auto h) { return l.refreshWatchdog(h, 1); }},
    };
    const std::vector<float> before = observe(library, handle);
    for (uint32_t bad : {0u, closed, handle + 1000, 0xFFFFFFFFu}) {
        for (const Operation &operation : operations) {
            EXPECT_FALSE(operation.call(library, bad)) << operation.what << " with " << bad;
            EXPECT_EQ(library.refusal(), "handle " + std::to_string(bad) + " is not open");
        }
    }
    EXPECT_EQ(value, -99.0f);
    EXPECT_EQ(enable, -99);
    EXPECT_EQ(observe(library, handle), before);
}

TEST_F(RefusalTest, EdgesOfEachRangeAreAccepted) {
    EXPECT_TRUE(library.writeOutput(handle, 1, 0, 4, -10.0f));
    EXPECT_TRUE(library.writeOutput(handle, 1, 3, 4, 10.0f));
    EXPECT_TRUE(library.writeOutput(handle, 2, 7, 8, 0.0f)); // "Clear" on a current output
    EXPECT_TRUE(library.writeSafeValue(handle, 2, 0, 8, 20.0f));
    EXPECT_TRUE(library.writePowerOnValue(handle, 3, 1, 2, 10.0f));
    EXPECT_TRUE(library.setWatchdogConfig(handle, 2, 1, 1, 0));
    EXPECT_TRUE(library.setWatchdogConfig(handle, 3, 1, 65535, 0));
    // Timeout 0 disarms, with enable 1 as with 0; what was set is what is
    // reported.
    EXPECT_TRUE(library.setWatchdogConfig(handle, 2, 1, 0, 0));
    EXPECT_TRUE(library.setWatchdogConfig(handle, 1, 0, 65535, 0));
    int enable = -1, mode = -1;
    uint32_t timeout = 0;
    EXPECT_TRUE(library.getWatchdogConfig(handle, 1, &enable, &timeout, &mode));
    EXPECT_EQ(enable, 0);
    EXPECT_EQ(timeout, 65535u);
    EXPECT_EQ(mode, 0);
    EXPECT_TRUE(library.getWatchdogConfig(handle, 2, &enable, &timeout, &mode));
    EXPECT_EQ(std::tie(enable, timeout, mode), std::tuple(1, 0u, 0));
}

TEST_F(RefusalTest, OpenGivesFreshHandlesOnlyForTheEmptyText) {
    uint32_t second = library.open(u"");
    uint32_t third = library.open(u"");
    EXPECT_NE(second, 0u);
    EXPECT_NE(third, 0u);
    EXPECT_NE(second, handle);
    EXPECT_NE(third, second);
    EXPECT_TRUE(library.close(second));
    EXPECT_NE(library.open(u""), second) << "a closed handle came back";
    EXPECT_EQ(library.open(u"COM1:"), 0u);
    EXPECT_EQ(library.open(u" "), 0u);
    EXPECT_EQ(library.open(nullptr), 0u);

    // Closing one handle, or one never opened, leaves the others working.
    EXPECT_FALSE(library.close(12345));
    EXPECT_FALSE(library.close(second));
    EXPECT_TRUE(library.writeOutput(third, 1, 0, 4, 1.0f));
    EXPECT_TRUE(library.writeOutput(handle, 1, 0, 4, 2.0f));
}

// Why uart_Open gave 0, for every way it can refuse.
TEST_F(RefusalTest, RefusedOpensSayWhy) {
    const std::u16string tooLong(rack::kMaxLinkText + 1, u'x');
    struct OpenRefusal {
        const char16_t *text;
        std::string reason;
    };
    const OpenRefusal refusals[] = {
        {nullptr, "no link text was given (a null pointer)"},
        {u"tcp:h\u00F6st", "the link text is not ASCII, or too long to be a link"},
        {tooLong.c_str(), "the link text is not ASCII, or too long to be a link"},
        {u"COM1:", "\"COM1:\" names no link: \"COM1:\" at character 1 is no kind of link: a link "
                   "is builtin, tcp:HOST[:PORT], rtuovertcp:HOST[:PORT] or "
                   "rtu:DEVICE[,BAUD[,PARITY[,DATA[,STOP]]]]"},
        {u"tcp:h,profil=x",
         "\"tcp:h,profil=x\" names no link: \"profil=x\" at character 7 is no "
         "option: a link takes ,profile=NAME, then ,unit=N, then ,timeout=MS, each once"},
        {u"rtu:/nonexistent/ttyUSB0",
         "cannot open rtu:/nonexistent/ttyUSB0: No such file or directory"},
    };
    for (const OpenRefusal &refusal : refusals) {
        EXPECT_EQ(library.open(refusal.text), 0u) << refusal.reason;
        EXPECT_EQ(library.refusal(), refusal.reason);
    }

    for (size_t opened = 0; opened <= rack::kMaxOpenLinks && library.open(u"") != 0; ++opened) {
    }
    EXPECT_EQ(library.refusal(), "64 links are open already; a link must be closed first");
}

} // namespace
