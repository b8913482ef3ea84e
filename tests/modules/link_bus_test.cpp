// Which links share a bus, and so are never used at once.
#include "link_bus.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace {

TEST(LinkBus, LinksThatReachOneBusAreOneBus) {
    rack_test::TempDir devices;
    const std::string line = devices.path() + "/ttyUSB0", byId = devices.path() + "/by-id";
    rack_test::WriteFile(line, "");
    std::filesystem::create_symlink(line, byId);
    const struct {
        const char *a, *b;
        bool same;
    } cases[] = {
        // A profile's port stands where the text gives none.
        {"tcp:127.0.0.1", "tcp:127.0.0.1:502,profile=adam-6224,unit=3", true},
        {"tcp:PLC-1:502", "rtuovertcp:plc-1:502", true},
        {"tcp:127.0.0.1:502", "tcp:127.0.0.1:503", false},
        {"tcp:127.0.0.2:502", "tcp:127.0.0.1:502", false},
        {"builtin", "builtin", true},
        {"builtin", "tcp:127.0.0.1", false},
    };
    for (const auto &c : cases) {
        const std::optional<std::string> a = rack_tool::busOfLink(c.a),
                                         b = rack_tool::busOfLink(c.b);
        ASSERT_TRUE(a && b) << c.a << " / " << c.b;
        EXPECT_EQ(*a == *b, c.same) << c.a << " / " << c.b;
    }
    // Two masters on one serial line, whatever each calls it.
    EXPECT_EQ(rack_tool::busOfLink("rtu:" + line + ",9600,N,profile=isma-4u4a-h"),
              rack_tool::busOfLink("rtu:" + byId + ",profile=waveshare-ao8-current"));
    EXPECT_EQ(rack_tool::busOfLink("not a link"), std::nullopt);
}

} // namespace
