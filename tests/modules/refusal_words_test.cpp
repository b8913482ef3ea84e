// trelvik-rack learns what a slot holds from the library's refusals: the
// words refusal.h writes must read back as what they say.
#include "module_facts.h"
#include "refusal.h"
#include "tool_arguments.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cmath>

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
    EXPECT_TRUE(rack_tool::linkFaultInRefusal(rack::refusal::answeredWithException("tcp:h", 11)));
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

} // namespace
