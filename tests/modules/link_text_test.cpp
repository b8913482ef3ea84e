// The link texts uart_Open takes, and the default link it falls back on.
#include "default_link.h"
#include "link_text.h"
#include "module_library.h"
#include "test_support.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <sys/stat.h>

namespace {

using rack::LinkSpec;
using Kind = rack::LinkSpec::Kind;

LinkSpec tcp(std::string host, int port, std::optional<int> timeout = std::nullopt) {
    LinkSpec linkSpec;
    linkSpec.kind = Kind::Tcp;
    linkSpec.host = std::move(host);
    linkSpec.port = port;
    linkSpec.timeoutMs = timeout;
    return linkSpec;
}

LinkSpec rtu(std::string device, int baud = 19200, char parity = 'E', int dataBits = 8,
             int stopBits = 1, std::optional<int> timeout = std::nullopt) {
    LinkSpec linkSpec;
    linkSpec.kind = Kind::Rtu;
    linkSpec.device = std::move(device);
    linkSpec.baud = baud;
    linkSpec.parity = parity;
    linkSpec.dataBits = dataBits;
    linkSpec.stopBits = stopBits;
    linkSpec.timeoutMs = timeout;
    return linkSpec;
}

LinkSpec overTcp(LinkSpec linkSpec) {
    linkSpec.kind = Kind::RtuOverTcp;
    return linkSpec;
}

LinkSpec unit(LinkSpec linkSpec, int unit) {
    linkSpec.unit = unit;
    return linkSpec;
}

// What the text gave itself, which the profile's defaults leave alone.
LinkSpec given(LinkSpec linkSpec, bool port, int serialFields, std::string profile = {}) {
    linkSpec.portGiven = port;
    linkSpec.serialFieldsGiven = serialFields;
    linkSpec.profile = std::move(profile);
    return linkSpec;
}

TEST(LinkText, WellFormedTextsAndTheirDefaults) {
    const std::pair<const char *, LinkSpec> cases[] = {
        {"builtin", LinkSpec{}},
        {"tcp:127.0.0.1", tcp("127.0.0.1", 502)},
        {"tcp:127.0.0.1:1502", given(tcp("127.0.0.1", 1502), true, 0)},
        {"tcp:rack-3.plant.example:65535", given(tcp("rack-3.plant.example", 65535), true, 0)},
        {"tcp:[::1]", tcp("::1", 502)},
        {"tcp:[fe80::1:2]:1502", given(tcp("fe80::1:2", 1502), true, 0)},
        {"tcp:10.0.0.7:502,timeout=250", given(tcp("10.0.0.7", 502, 250), true, 0)},
        {"tcp:10.0.0.7,profile=wago-750-352",
         given(tcp("10.0.0.7", 502), false, 0, "wago-750-352")},
        {"tcp:10.0.0.7:503,profile=adam-6224,timeout=9",
         given(tcp("10.0.0.7", 503, 9), true, 0, "adam-6224")},
        {"rtu:/dev/ttyUSB0", rtu("/dev/ttyUSB0")},
        {"rtu:/dev/ttyS1,9600", given(rtu("/dev/ttyS1", 9600), false, 1)},
        {"rtu:/dev/ttyS1,115200,N", given(rtu("/dev/ttyS1", 115200, 'N'), false, 2)},
        {"rtu:/dev/ttyS1,38400,O,7", given(rtu("/dev/ttyS1", 38400, 'O', 7), false, 3)},
        {"rtu:/dev/ttyS1,9600,N,8,2", given(rtu("/dev/ttyS1", 9600, 'N', 8, 2), false, 4)},
        {"rtu:/dev/pts/7,115200,E,8,1,timeout=60000",
         given(rtu("/dev/pts/7", 115200, 'E', 8, 1, 60000), false, 4)},
        {"rtu:/dev/ttyS1,timeout=1", rtu("/dev/ttyS1", 19200, 'E', 8, 1, 1)},
        {"rtu:/dev/ttyS1,9600,profile=isma-4u4a-h",
         given(rtu("/dev/ttyS1", 9600), false, 1, "isma-4u4a-h")},
        {"tcp:127.0.0.1:1502,unit=3", unit(given(tcp("127.0.0.1", 1502), true, 0), 3)},
        {"tcp:h,profile=trelvik,unit=247,timeout=9",
         unit(given(tcp("h", 502, 9), false, 0, "trelvik"), 247)},
        {"rtu:/dev/ttyS1,9600,unit=1", unit(given(rtu("/dev/ttyS1", 9600), false, 1), 1)},
        {"rtuovertcp:127.0.0.1", overTcp(tcp("127.0.0.1", 502))},
        {"rtuovertcp:[::1]:4001,profile=isma-4u4a-h,unit=12,timeout=800",
         unit(overTcp(given(tcp("::1", 4001, 800), true, 0, "isma-4u4a-h")), 12)},
    };
    for (const auto &[text, expected] : cases) {
        std::optional<LinkSpec> parsed = rack::parseLinkText(text);
        ASSERT_TRUE(parsed.has_value()) << text;
        EXPECT_EQ(*parsed, expected) << text;
    }
}

TEST(LinkText, MalformedTextsAreRefused) {
    const char *cases[] = {
        "",
        "Builtin",
        "builtin ",
        " builtin",
        "builtin,timeout=5",
        "builtin,profile=trelvik",
        "tcp:host,profile=",
        "tcp:host,profile=../etc/passwd",
        "tcp:host,profile=Wago",
        "tcp:host,timeout=5,profile=trelvik",
        "COM1:",
        "tcp:",
        "tcp::502",
        "tcp:host:",
        "tcp:host:0",
        "tcp:host:65536",
        "tcp:host:-1",
        "tcp:host:+502",
        "tcp:host:50x",
        "tcp:::1",
        "tcp:[::1",
        "tcp:[::1]502",
        "tcp:[::1]:",
        "tcp:[host]:502",
        "tcp:[]:502",
        "tcp:ho st",
        "tcp:host/x",
        "tcp:host,timeout=",
        "tcp:host,timeout=0",
        "tcp:host,timeout=60001",
        "tcp:host,timeout=5,timeout=6",
        "tcp:host:502,9600",
        "tcp:host,timeout=-5",
        "tcp:host,unit=0",
        "tcp:host,unit=248",
        "tcp:host,unit=",
        "tcp:host,unit=+3",
        "tcp:host,unit=0x03",
        "tcp:host,unit=3,unit=4",
        "tcp:host,unit=3,profile=trelvik",
        "tcp:host,timeout=5,unit=3",
        "builtin,unit=3",
        "rtuovertcp:",
        "rtuovertcp:host:0",
        "rtuovertcp:host,9600",
        "RTUoverTCP:host",
        "rtu:",
        "rtu:,9600",
        "rtu:/dev/x,",
        "rtu:/dev/x,0",
        "rtu:/dev/x,9600,e",
        "rtu:/dev/x,9600,M",
        "rtu:/dev/x,9600,N,9",
        "rtu:/dev/x,9600,N,4",
        "rtu:/dev/x,9600,N,8,3",
        "rtu:/dev/x,9600,N,8,1,1",
        "rtu:/dev/x,timeout=5,9600",
        "rtu:/dev/my port",
        "udp:host:502",
        "tcp:host\n",
    };
    for (const char *text : cases)
        EXPECT_FALSE(rack::parseLinkText(text).has_value()) << '"' << text << '"';
    EXPECT_FALSE(rack::parseLinkText(std::string_view("builtin\0", 8)).has_value());
    EXPECT_FALSE(rack::parseLinkText("tcp:" + std::string(2000, 'a')).has_value());
}

TEST(LinkText, ConnectionTextIsNarrowedOnlyWhenItIsAscii) {
    EXPECT_EQ(rack::narrowLinkText(u""), "");
    EXPECT_EQ(rack::narrowLinkText(u"tcp:[::1]:1502"), "tcp:[::1]:1502");
    EXPECT_FALSE(rack::narrowLinkText(nullptr).has_value());
    EXPECT_FALSE(rack::narrowLinkText(u"rtu:/dev/tty\u00e9").has_value());
    // A "b" that only looks like one must not name the built-in rack.
    EXPECT_FALSE(rack::narrowLinkText(u"\uff42uiltin").has_value());
    std::u16string longText(5000, u'a');
    EXPECT_FALSE(rack::narrowLinkText(longText.c_str()).has_value());
}

// Runs the look-up in a child, with the environment given and nothing else
// of the test's own: the link, or "refused: " and why.
std::string defaultLinkIn(const std::string &configHome, const char *variable) {
    rack_test::TempDir scratch;
    std::string out = scratch.path() + "/link";
    rack_test::runChild(scratch.path(), [&] {
        if (variable)
            setenv("TRELVIK_LINK", variable, 1);
        else
            unsetenv("TRELVIK_LINK");
        setenv("XDG_CONFIG_HOME", configHome.c_str(), 1);
        rack::DefaultLink link = rack::findDefaultLink();
        rack_test::WriteFile(out, link.text.empty() ? "refused: " + link.refusal
                                                    : link.text + " from " + link.source);
        return 0;
    });
    return rack_test::ReadFile(out);
}

TEST(LinkText, DefaultLinkComesFromTheVariableThenTheFileThenIsBuiltin) {
    rack_test::TempDir config;
    const std::string file = config.path() + "/trelvik/link";
    EXPECT_EQ(defaultLinkIn(config.path(), nullptr),
              "builtin from the built-in rack: no TRELVIK_LINK and no " + file);
    EXPECT_EQ(defaultLinkIn(config.path(), ""),
              "builtin from the built-in rack: no TRELVIK_LINK and no " + file);

    rack_test::WriteFile(file, "tcp:10.1.2.3:1502\r\nrtu:/dev/ttyS0\n");
    EXPECT_EQ(defaultLinkIn(config.path(), nullptr), "tcp:10.1.2.3:1502 from " + file);
    EXPECT_EQ(defaultLinkIn(config.path(), " rtu:/dev/ttyUSB0\t"),
              "rtu:/dev/ttyUSB0 from TRELVIK_LINK");
    EXPECT_EQ(defaultLinkIn(config.path(), "\xEF\xBB\xBFtcp:h\n"), "tcp:h from TRELVIK_LINK");
    EXPECT_EQ(defaultLinkIn(config.path(), "  "), "tcp:10.1.2.3:1502 from " + file);
    // A relative XDG_CONFIG_HOME is ignored, as the XDG rules say.
    EXPECT_THAT(defaultLinkIn("relative/dir", nullptr), testing::StartsWith("builtin from"));
}

TEST(LinkText, ALinkFileIsReadPastCommentsAndRefusedWhenItNamesNoLink) {
    rack_test::TempDir config;
    const std::string file = config.path() + "/trelvik/link";
    const struct {
        const char *text, *expected;
    } cases[] = {
        {"\xEF\xBB\xBF# the cabinet's coupler\n  # spare\n\t tcp:10.0.0.5 \r\n",
         "tcp:10.0.0.5 from "},
        {"", "refused: the link file FILE names no link: it is empty"},
        {"\nrtu:/dev/ttyS0\n",
         "refused: the link file FILE names no link: its first line is blank"},
        {"# tcp:10.0.0.5\n", "refused: the link file FILE names no link: it holds only comments"},
        {"# a\n\ntcp:h\n",
         "refused: the link file FILE names no link: the first line after its comments is blank"},
    };
    for (const auto &c : cases) {
        rack_test::WriteFile(file, c.text);
        std::string expected = c.expected;
        if (size_t at = expected.find("FILE"); at != std::string::npos)
            expected.replace(at, 4, file);
        else
            expected += file;
        EXPECT_EQ(defaultLinkIn(config.path(), nullptr), expected) << c.text;
    }
    // TRELVIK_LINK comes first, whatever the file holds.
    EXPECT_EQ(defaultLinkIn(config.path(), "builtin"), "builtin from TRELVIK_LINK");
}

TEST(LinkText, AFifoInPlaceOfTheLinkFileIsNotWaitedOn) {
    rack_test::TempDir config;
    std::filesystem::create_directories(config.path() + "/trelvik");
    ASSERT_EQ(mkfifo((config.path() + "/trelvik/link").c_str(), 0600), 0);
    EXPECT_EQ(defaultLinkIn(config.path(), nullptr),
              "refused: the link file " + config.path() +
                  "/trelvik/link cannot be read: it is not a regular file");
}

} // namespace

namespace {

// The program's uart_Open with the empty text: a default link that names no
// link is refused with its reason, never opened as the built-in rack.
TEST(LinkText, TheLibraryRefusesADefaultLinkThatNamesNoLink) {
    bool poweredUp = false;
    rack::ModuleLibrary library(
        [&]() -> rack::Rack {
            poweredUp = true;
            std::abort();
        },
        [] {
            return rack::DefaultLink{"", "/c/trelvik/link",
                                     "the link file /c/trelvik/link names no link: it is empty"};
        });
    EXPECT_EQ(library.open(u""), 0u);
    EXPECT_EQ(library.refusal(), "the link file /c/trelvik/link names no link: it is empty");
    EXPECT_EQ(library.openedFrom(), "/c/trelvik/link");
    EXPECT_FALSE(poweredUp);
}

} // namespace
