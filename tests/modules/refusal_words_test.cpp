// trelvik-rack learns what a slot holds from the library's refusals: the
// words refusal.h writes must read back as what they say.
#include "module_facts.h"
#include "refusal.h"
#include "served_rack.h"
#include "test_support.h"
#include "tool_arguments.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <dlfcn.h>
#include <functional>
#include <unistd.h>

namespace {

using rack_tool::ModuleFacts;

TEST(RefusalWords, ASlotReadsBackFromTheRefusalThatNamesIt) {
    const rack::ModuleType current{"AO current", 8, 0.0f, 20.0f, "mA"};
    auto slot = [](const std::string &reason) { return rack_tool::slotInRefusal(reason); };
    ASSERT_TRUE(slot(rack::refusal::wrongChannelCount(2, current, 0)));
    EXPECT_EQ(slot(rack::refusal::wrongChannelCount(2, current, 0))->slot,
              ModuleFacts::Slot::Module);
    EXPECT_EQ(slot(rack::refusal::wrongChannelCount(2, current, 0))->channels, 8);
    EXPECT_EQ(slot(rack::refusal::emptySlot(5))->slot, ModuleFacts::Slot::Empty);
    EXPECT_EQ(slot(rack::refusal::slotOutsideRack(8))->slot, ModuleFacts::Slot::OutsideRack);
    EXPECT_EQ(slot(rack::refusal::slotOutsideRack(300, std::nullopt))->slot,
              ModuleFacts::Slot::OutsideRack);
    // A link fault says nothing of the slot.
    EXPECT_FALSE(slot(rack::refusal::linkFault("tcp:10.0.0.5", 0, 500, "")));
    EXPECT_FALSE(slot(rack::refusal::channelOutside(4, 4)));
}

TEST(RefusalWords, ARangeReadsBackFromEitherRefusalOfAValue) {
    const struct {
        rack::ModuleType type;
        float value;
    } cases[] = {
        {{"AO voltage", 4, -10.0f, 10.0f, "V"}, std::nanf("")},
        {{"AO voltage", 4, -10.0f, 10.0f, "V"}, 12.5f},
        {{"AO current", 8, 0.0f, 20.0f, "mA"}, -1.0f},
        {{"AO voltage", 2, 0.5f, 10.25f, "V"}, std::nanf("")},
    };
    for (const auto &c : cases) {
        std::string reason = rack::refusal::valueOutside(c.value, c.type);
        std::optional<rack_tool::RangeInWords> range = rack_tool::rangeInRefusal(reason);
        ASSERT_TRUE(range) << reason;
        EXPECT_EQ(range->low, c.type.low) << reason;
        EXPECT_EQ(range->high, c.type.high) << reason;
        EXPECT_EQ(range->unit, c.type.unit) << reason;
        EXPECT_EQ(rack_tool::rangeText(range->low, range->high, range->unit),
                  rack::refusal::rangeText(c.type));
    }
    EXPECT_FALSE(rack_tool::rangeInRefusal(rack::refusal::emptySlot(1)));
}

TEST(RefusalWords, ALinkFaultIsToldFromARefusalOfTheCall) {
    EXPECT_TRUE(rack_tool::linkFaultInRefusal(rack::refusal::linkFault("tcp:h", 0, 500, "")));
    EXPECT_TRUE(
        rack_tool::linkFaultInRefusal(rack::refusal::linkFault("tcp:h", ECONNRESET, 500, "")));
    EXPECT_TRUE(
        rack_tool::linkFaultInRefusal(rack::refusal::linkFault("tcp:h", EIO, 500, "garbled")));
    EXPECT_TRUE(
        rack_tool::linkFaultInRefusal(rack::refusal::answeredWithException("tcp:h", 11, 1)));
    EXPECT_FALSE(rack_tool::linkFaultInRefusal(rack::refusal::emptySlot(1)));
    EXPECT_FALSE(rack_tool::linkFaultInRefusal(rack::refusal::inSafeState(1)));
    // A profile device-specific slot refusal.
    EXPECT_EQ(
        rack_tool::slotInRefusal("slot 0 is no Modbus address of this device (1 to 247)")->slot,
        ModuleFacts::Slot::NotASlot);
    EXPECT_EQ(
        rack_tool::slotInRefusal("slot 248 is no Modbus address of this device (1 to 247)")->slot,
        ModuleFacts::Slot::OutsideRack);
    EXPECT_EQ(
        rack_tool::slotInRefusal("there is no module at position 3: the coupler lists 2")->slot,
        ModuleFacts::Slot::OutsideRack);
}

TEST(RefusalWords, TheSafeStateReadsBackWithOrWithoutItsTime) {
    EXPECT_TRUE(rack_tool::safeStateInRefusal(rack::refusal::inSafeState(1)));
    EXPECT_TRUE(rack_tool::safeStateInRefusal(
        rack::refusal::inSafeState(1, std::chrono::system_clock::now())));
    EXPECT_FALSE(rack_tool::safeStateInRefusal(rack::refusal::emptySlot(1)));
}

TEST(RefusalWords, NumbersAreReadWhole) {
    EXPECT_EQ(rack_tool::wholeFloat("-2.5"), -2.5f);
    EXPECT_EQ(rack_tool::wholeFloat("+12.25"), 12.25f);
    EXPECT_EQ(rack_tool::wholeFloat("1e1"), 10.0f);
    for (const char *text : {"2,5", "5s", "", " 5", "5 ", "nan", "inf", "--5", "0x10"})
        EXPECT_FALSE(rack_tool::wholeFloat(text)) << text;
    EXPECT_EQ(rack_tool::wholeInteger("-3"), -3);
    EXPECT_FALSE(rack_tool::wholeInteger("3.0"));
    EXPECT_FALSE(rack_tool::parsePlace("1."));
    EXPECT_FALSE(rack_tool::parsePlace("-1.0"));
    EXPECT_EQ(rack_tool::parsePlace("2.7")->channel, 7);
}

// The contract of refusal.h, whole: each refusal the tool reacts to, made by
// the library, read back by the tool from the trace line of its own call, and
// understood as what it says.
TEST(RefusalWords, EachRefusalTheToolReactsToReachesItFromTheLibrary) {
    using rack_tool::CallResult;
    using rack_tool::ModuleLink;
    auto slot = [](const std::string &reason) {
        std::optional<rack_tool::SlotInWords> words = rack_tool::slotInRefusal(reason);
        const char *names[] = {"module", "empty", "outside the rack", "no slot", "unknown"};
        return !words ? std::string("nothing")
                      : names[static_cast<int>(words->slot)] +
                            (words->channels ? " of " + std::to_string(words->channels) : "");
    };
    auto range = [](const std::string &reason) {
        std::optional<rack_tool::RangeInWords> words = rack_tool::rangeInRefusal(reason);
        return words ? rack_tool::rangeText(words->low, words->high, words->unit)
                     : std::string("nothing");
    };
    auto safeState = [](const std::string &reason) {
        return rack_tool::safeStateInRefusal(reason) ? "safe state" : "nothing";
    };
    auto linkFault = [](const std::string &reason) {
        return rack_tool::linkFaultInRefusal(reason) ? "link fault" : "nothing";
    };
    int port = 0;
    const int silent = rack_test::loopbackListener(&port); // never accepts
    const std::string silentLink = "tcp:127.0.0.1:" + std::to_string(port);
    const struct {
        std::string link;
        std::function<CallResult(ModuleLink &)> call;
        std::function<std::string(const std::string &)> reaction;
        std::string understood;
    } cases[] = {
        {"builtin",
         [](ModuleLink &link) {
             float value;
             return link.readOutput(2, 0, 0, value);
         },
         slot, "module of 8"},
        {"builtin",
         [](ModuleLink &link) {
             float value;
             return link.readOutput(5, 0, 4, value);
         },
         slot, "empty"},
        {"builtin",
         [](ModuleLink &link) {
             float value;
             return link.readSafe(8, 0, 4, value);
         },
         slot, "outside the rack"},
        {"builtin", [](ModuleLink &link) { return link.writeOutput(1, 0, 4, std::nanf("")); },
         range, "-10 V to +10 V"},
        {"builtin", [](ModuleLink &link) { return link.writeSafe(2, 0, 8, 25.0f); }, range,
         "0 mA to 20 mA"},
        {"builtin",
         [](ModuleLink &link) {
             // Armed for a tenth of a second and never refreshed: writes are
             // refused once it expired.
             CallResult result = link.setWatchdog(3, {1, 1, 0});
             if (!result)
                 return result;
             while ((result = link.writeOutput(3, 0, 2, 1.0f)))
                 usleep(10 * 1000);
             return result;
         },
         safeState, "safe state"},
        {silentLink,
         [](ModuleLink &link) {
             float value;
             return link.readOutput(1, 0, 4, value);
         },
         linkFault, "link fault"},
    };
    rack_test::TempDir home;
    std::string expected;
    for (const auto &c : cases)
        expected += c.understood + "\n";
    rack_test::ChildResult result = rack_test::runChild(home.path(), [&] {
        unsetenv("TRELVIK_TRACE");
        // Found by the tool as a library preloaded in place of its own.
        if (!dlopen(DIRORO_PATH, RTLD_NOW | RTLD_GLOBAL) || !rack_tool::loadModuleLibrary())
            return 100;
        for (const auto &c : cases) {
            ModuleLink link(c.link);
            CallResult refused =
                link.opened() ? c.call(link) : CallResult{false, link.reason(), {}};
            std::printf("%s\n", c.reaction(refused.reason).c_str());
            std::fprintf(stderr, "%s: %s\n", c.link.c_str(), refused.reason.c_str());
        }
        return 0;
    });
    close(silent);
    EXPECT_EQ(result.exitStatus, 0);
    EXPECT_EQ(result.out, expected) << result.err;
}

} // namespace
