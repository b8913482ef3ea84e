// The handles uart_Open gives: never 0, never one still open, and at most
// kMaxOpenLinks at once.
#include "rack.h"
#include "link_table.h"
#include "module_library.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <set>

namespace {

TEST(LinkTable, AtMostSixtyFourLinksAreOpenAtOnce) {
    rack_test::TempDir dir;
    rack_test::FakeClock clock;
    rack::ModuleLibrary library(
        rack::Rack(rack::defaultLayout(), rack::StateFile(dir.stateFile()), clock.source()));
    std::set<uint32_t> handles;
    for (size_t i = 0; i < rack::kMaxOpenLinks; ++i) {
        uint32_t handle = library.open(u"builtin");
        ASSERT_NE(handle, 0u) << "open number " << i + 1;
        handles.insert(handle);
    }
    EXPECT_EQ(handles.size(), rack::kMaxOpenLinks) << "a handle was given twice";
    EXPECT_EQ(library.open(u""), 0u) << "the 65th open";

    // Each open handle works; closing one makes room for exactly one more.
    for (uint32_t handle : handles)
        EXPECT_TRUE(library.writeOutput(handle, 1, 0, 4, 1.0f));
    uint32_t closed = *handles.begin();
    ASSERT_TRUE(library.close(closed));
    EXPECT_FALSE(library.writeOutput(closed, 1, 0, 4, 1.0f));
    uint32_t again = library.open(u"");
    EXPECT_NE(again, 0u);
    EXPECT_EQ(handles.count(again), 0u) << "a handle still open came back";
    EXPECT_NE(again, closed) << "a closed handle came back at once";
    EXPECT_EQ(library.open(u""), 0u);
}

// Every handle on builtin is the one rack, which no handle owns: what one
// writes the others read, and closing one leaves the rack, and its words for
// a refusal, to the rest.
TEST(LinkTable, HandlesOnTheBuiltinRackShareItAndCloseWithoutIt) {
    rack_test::TempDir dir;
    rack_test::FakeClock clock;
    rack::ModuleLibrary library(
        rack::Rack(rack::defaultLayout(), rack::StateFile(dir.stateFile()), clock.source()));
    const uint32_t first = library.open(u"builtin"), second = library.open(u"");
    ASSERT_NE(first, 0u);
    ASSERT_NE(second, 0u);
    ASSERT_TRUE(library.writeOutput(first, 1, 2, 4, 2.5f));
    float value = 0.0f;
    ASSERT_TRUE(library.readOutput(second, 1, 2, 4, &value));
    EXPECT_EQ(value, 2.5f);
    EXPECT_EQ(library.linkName(second), "builtin");

    EXPECT_FALSE(library.writeOutput(first, 1, 2, 4, 99.0f));
    const std::string refused = library.refusal();

    ASSERT_TRUE(library.close(first));
    EXPECT_TRUE(library.readOutput(second, 1, 2, 4, &value));
    const uint32_t third = library.open(u"builtin");
    ASSERT_TRUE(library.close(second));
    ASSERT_TRUE(library.readOutput(third, 1, 2, 4, &value));
    EXPECT_EQ(value, 2.5f);
    EXPECT_FALSE(library.writeOutput(third, 1, 2, 4, 99.0f));
    EXPECT_EQ(library.refusal(), refused);
}

TEST(LinkTable, MalformedTextsAndUnreachableLinksGiveNoHandle) {
    rack_test::TempDir dir;
    rack_test::FakeClock clock;
    rack::ModuleLibrary library(
        rack::Rack(rack::defaultLayout(), rack::StateFile(dir.stateFile()), clock.source()));
    EXPECT_EQ(library.open(u"tcp:"), 0u);
    EXPECT_EQ(library.open(u"rtu:"), 0u);
    EXPECT_EQ(library.open(u"rtu:/nonexistent/serial-device"), 0u);
    EXPECT_EQ(library.open(u"builtin\u00a0"), 0u);
}

// The numbers come round after four thousand million opens: 0 is never
// given, and each handle given finds its link.
TEST(LinkTable, HandlesComeRoundPastZero) {
    rack_test::TempDir dir;
    rack_test::FakeClock clock;
    rack::Rack rack(rack::defaultLayout(), rack::StateFile(dir.stateFile()), clock.source());

    rack::LinkTable table(UINT32_MAX - 2);
    const uint32_t top = table.open(rack);
    EXPECT_EQ(top, UINT32_MAX - 1);
    EXPECT_EQ(table.open(rack), UINT32_MAX);
    EXPECT_EQ(table.open(rack), 1u) << "0 is no handle";
    EXPECT_EQ(table.find(0), nullptr);
    EXPECT_NE(table.find(1), nullptr);
    EXPECT_NE(table.find(UINT32_MAX), nullptr);
    EXPECT_NE(table.find(top), nullptr);
}

} // namespace
