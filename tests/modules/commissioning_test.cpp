// trelvik-rack's commissioning commands: the link in effect, scan and the
// one-shot commands, each on the built-in rack and on a served one.
#include "profile_reader.h"
#include "running_tool.h"
#include "identity_device.h"
#include "served_rack.h"
#include "slow_relay.h"
#include "test_support.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <regex>
#include <unistd.h>

namespace {

using rack_test::TempDir;
using testing::HasSubstr;

struct Environment {
    std::string configHome;
    const char *link = nullptr; // TRELVIK_LINK, unset when null
};

rack_test::ChildResult rackTool(const TempDir &home, const Environment &environment,
                                std::vector<std::string> arguments) {
    arguments.insert(arguments.begin(), TRELVIK_RACK_PATH);
    return rack_test::runChild(home.path(), [&] {
        setenv("XDG_CONFIG_HOME", environment.configHome.c_str(), 1);
        if (environment.link)
            setenv("TRELVIK_LINK", environment.link, 1);
        else
            unsetenv("TRELVIK_LINK");
        unsetenv("TRELVIK_TRACE");
        return rack_test::execProgram(arguments);
    });
}

// A rack for the tool's cases: the built-in one, or a served one that every
// call is pointed at with --link: the rack's own map, or with `profile` an
// imitation of another maker's device.
class RackUnderTest {
public:
    explicit RackUnderTest(bool served, const char *profile = nullptr) : profile_(profile) {
        if (profile)
            server_.emplace(home_.path(), std::vector<std::string>{"--profile", profile});
        else if (served)
            server_.emplace(home_.path());
    }
    rack_test::ChildResult tool(std::vector<std::string> arguments) const {
        if (server_)
            arguments.push_back("--link=" + link());
        return rackTool(home_, {config_.path()}, arguments);
    }
    // The tool on its own, given no link: log.
    rack_test::ChildResult here(std::vector<std::string> arguments) const {
        return rackTool(home_, {config_.path()}, arguments);
    }
    // The tool running beside the test.
    std::unique_ptr<rack_test::RunningTool> running(std::vector<std::string> arguments) const {
        arguments.insert(arguments.begin(), TRELVIK_RACK_PATH);
        if (server_)
            arguments.push_back("--link=" + link());
        return std::make_unique<rack_test::RunningTool>(home_.path(), config_.path(), arguments);
    }
    const char *name() const { return profile_ ? profile_ : server_ ? "served" : "builtin"; }
    const std::string &files() const { return home_.path(); }

private:
    std::string link() const {
        return server_->link() + (profile_ ? std::string(",profile=") + profile_ : "");
    }

    TempDir home_, config_;
    const char *profile_;
    std::optional<rack_test::ServedRack> server_;
};

TEST(Commissioning, TheLinkInEffectForEachWayOfChoosingIt) {
    TempDir home, config;
    const std::string file = config.path() + "/trelvik/link";
    const Environment none{config.path()};
    auto link = [&](const Environment &environment, std::vector<std::string> extra = {}) {
        extra.insert(extra.begin(), "link");
        rack_test::ChildResult result = rackTool(home, environment, extra);
        return std::to_string(result.exitStatus) + " " + result.out + result.err;
    };
    const std::string builtin = "Settings: the built-in rack, inside this process\n";
    EXPECT_EQ(link(none),
              "0 builtin (the built-in rack: no TRELVIK_LINK and no " + file + ")\n" + builtin);
    rack_test::WriteFile(file, "\xEF\xBB\xBF# cabinet 3\n tcp:10.0.0.5 \n");
    const std::string tcp = "Modbus TCP to 10.0.0.5 port 502 (the profile's), profile trelvik (the "
                            "rack's own map, none named), response time 500 ms (the link's "
                            "default)";
    EXPECT_EQ(link(none), "0 tcp:10.0.0.5 (from " + file + ")\nSettings: " + tcp + "\n");
    EXPECT_EQ(link({config.path(), " rtu:/dev/ttyS1\r"}),
              "0 rtu:/dev/ttyS1 (from TRELVIK_LINK)\nSettings: Modbus RTU on /dev/ttyS1, 19200 "
              "baud (the profile's), parity E (the profile's), 8 data bits (the profile's), 1 "
              "stop bit (the profile's), profile trelvik (the rack's own map, none named), "
              "response time 344 ms (the link's default)\n");
    EXPECT_EQ(link(none, {"--link", "builtin"}), "0 builtin (from --link)\n" + builtin);
    // The profile's defaults, where the text leaves them out.
    EXPECT_EQ(link(none, {"--link=rtu:COM3,9600,profile=isma-4u4a-h,timeout=300"}),
              "0 rtu:COM3,9600,profile=isma-4u4a-h,timeout=300 (from --link)\nSettings: Modbus "
              "RTU on COM3, 9600 baud, parity N (the profile's), 8 data bits (the profile's), 1 "
              "stop bit (the profile's), profile isma-4u4a-h, response time 300 ms\n");
    EXPECT_EQ(link(none, {"--link=tcp:[::1]:1502"}),
              "0 tcp:[::1]:1502 (from --link)\nSettings: Modbus TCP to ::1 port 1502, profile "
              "trelvik (the rack's own map, none named), response time 500 ms (the link's "
              "default)\n");
    EXPECT_EQ(link(none, {"--json"}), "0 {\"link\":\"tcp:10.0.0.5\",\"source\":\"" + file +
                                          "\",\"settings\":\"" + tcp + "\"}\n");

    // An empty link file is refused, by every subcommand, never taken as the
    // built-in rack.
    rack_test::WriteFile(file, "");
    const std::string refusal =
        "trelvik-rack: the link file " + file + " names no link: it is empty\n";
    EXPECT_EQ(link(none), "1 " + refusal);
    for (const char *subcommand : {"scan", "show", "reset"}) {
        rack_test::ChildResult result = rackTool(home, none, {subcommand});
        EXPECT_EQ(result.exitStatus, 1) << subcommand;
        EXPECT_EQ(result.out + result.err, refusal) << subcommand;
    }
    EXPECT_FALSE(rack_test::fileExists(home.stateFile()));
}

// Texts from a link file, a profile or a path reach the terminal with their
// control characters escaped, and --json stays JSON: a byte that is no UTF-8
// is written as log shows it.
TEST(Commissioning, TextsFromFilesAndPathsArePrintedEscaped) {
    TempDir home, files;
    const std::string config = files.path() + "/conf\xff";
    std::filesystem::create_directories(config + "/trelvik/profiles");
    const Environment none{config};
    const std::string file = config + "/trelvik/link";
    auto run = [&](std::vector<std::string> arguments) {
        rack_test::ChildResult result = rackTool(home, none, std::move(arguments));
        return result.out + result.err;
    };
    auto noControl = [](const std::string &text) {
        return text.find_first_of("\x1b\x07") == std::string::npos;
    };
    rack_test::WriteFile(file, "tcp:\x1b]0;owned\x07rack\n");
    std::string refused = run({"link"});
    EXPECT_TRUE(noControl(refused)) << refused;
    EXPECT_THAT(refused, HasSubstr("tcp:\\x1b]0;owned\\x07rack"));
    refused = run({"get", "1.0", "output"});
    EXPECT_TRUE(noControl(refused)) << refused;
    EXPECT_THAT(refused, HasSubstr("\\x1b]0;owned"));

    rack_test::WriteFile(file, "builtin\n");
    EXPECT_EQ(run({"link", "--json"}), "{\"link\":\"builtin\",\"source\":\"" + files.path() +
                                           "/conf\\\\xff/trelvik/link\",\"settings\":\"the "
                                           "built-in rack, inside this process\"}\n");

    std::string profile = R"(name = "bell"
description = "rings \u0007 and \u001b[2J clears"
manuals = ["page"]
[slots]
kind = "unit-id"
[[module]]
name = "m"
channels = 2
write = 0
read_reason = "\u001b[31mred"
range = { low = 0.0, high = 10.0, unit = "V", raw_low = 0, raw_high = 1000 }
[stored]
kind = "none"
reason = "none \u0007 kept"
[watchdog]
kind = "none"
"\u001b[5m" = 1
reason = "no watchdog"
)";
    const std::string path = config + "/trelvik/profiles/bell.toml";
    rack_test::WriteFile(path, profile);
    const std::string broken = run({"profiles", "--check", path});
    EXPECT_TRUE(noControl(broken)) << broken;
    EXPECT_THAT(broken, HasSubstr("unknown key \"\\x1b[5m\""));
    const std::string key = "\"\\u001b[5m\" = 1\n";
    profile.replace(profile.find(key), key.size(), "");
    rack_test::WriteFile(path, profile);
    for (std::vector<std::string> arguments :
         {std::vector<std::string>{"profiles"}, {"profiles", "--check", path}}) {
        const std::string listed = run(arguments);
        EXPECT_TRUE(noControl(listed)) << listed;
        EXPECT_THAT(listed, HasSubstr("rings \\x07 and \\x1b[2J clears"));
        EXPECT_THAT(listed, HasSubstr("Read AO (qel_ReadAO): \\x1b[31mred"));
        EXPECT_THAT(listed, HasSubstr("none \\x07 kept"));
    }
}

// The same cases on the built-in rack and on a served one; values that last
// (safe and power-on values, watchdog settings) are written in one process
// and read in the next.
TEST(Commissioning, OneShotCommandsOnTheBuiltinAndTheServedRack) {
    TempDir config;
    struct Case {
        std::vector<std::string> arguments;
        int status;
        const char *out; // the whole of stdout
        const char *err; // part of stderr
    };
    const Case cases[] = {
        {{"set", "1.2", "safe", "-2.5"}, 0, "", ""},
        {{"get", "1.2", "safe"}, 0, "-2.5 V\n", ""},
        {{"set", "2.7", "poweron", "+12.25"}, 0, "", ""},
        {{"get", "2.7", "poweron", "--json"},
         0,
         "{\"slot\":2,\"channel\":7,\"what\":\"poweron\",\"value\":12.25,\"unit\":\"mA\"}\n",
         ""},
        {{"set", "1.0", "output", "12"}, 1, "", "trelvik-rack: 12 V is outside -10 V to +10 V\n"},
        {{"set", "5.0", "safe", "1"}, 1, "", "trelvik-rack: slot 5 is empty\n"},
        {{"get", "9.0", "output"}, 1, "", "trelvik-rack: slot 9 is outside the rack"},
        {{"get", "1.4", "output"}, 1, "", "trelvik-rack: channel 4 is outside 0 to 3\n"},
        {{"set", "1.0", "output", "2,5"}, 2, "", "trelvik-rack: not a number: 2,5\n"},
        {{"set", "1.0", "output", "5s"}, 2, "", "trelvik-rack: not a number: 5s\n"},
        {{"set", "1.0", "output", "nan"}, 2, "", "not a number"},
        {{"set", "3", "watchdog", "5s"}, 2, "", "not a timeout"},
        {{"get", "1.x", "safe"}, 2, "", "usage: trelvik-rack get"},
        {{"get", "1", "safe"}, 2, "", "usage: trelvik-rack get"},
        {{"get", "1.0", "watchdog"}, 2, "", "usage: trelvik-rack get"},
        {{"get", "1.0", "safe", "--bogus"}, 2, "", "unknown option --bogus"},
        {{"set", "3", "watchdog", "40"}, 0, "", ""},
        {{"get", "3", "watchdog"}, 0, "enable 1, timeout 40 (4.0 s), mode 0\n", ""},
        {{"set", "3", "watchdog", "off"}, 0, "", ""},
        {{"get", "3", "watchdog", "--json"},
         0,
         "{\"slot\":3,\"enable\":1,\"timeout\":0,\"mode\":0}\n",
         ""},
        {{"set", "3", "watchdog", "70000"}, 1, "", "watchdog timeout 70000 is outside 0 to 65535"},
        {{"wdt-refresh", "3"}, 0, "", ""},
        {{"wdt-reset", "3", "--json"}, 0, "{\"slot\":3,\"done\":\"reset\"}\n", ""},
        {{"wdt-reset", "4"}, 1, "", "slot 4 is empty"},
        {{"get", "--help"}, 0, "usage: trelvik-rack get", ""},
    };
    for (bool served : {false, true}) {
        RackUnderTest rack(served);
        for (const Case &c : cases) {
            rack_test::ChildResult result = rack.tool(c.arguments);
            std::string what = rack.name() + (": " + testing::PrintToString(c.arguments));
            EXPECT_EQ(result.exitStatus, c.status) << what << result.err;
            if (c.status == 0 && std::string_view(c.out).starts_with("usage"))
                EXPECT_THAT(result.out, HasSubstr(c.out)) << what;
            else
                EXPECT_EQ(result.out, c.out) << what;
            EXPECT_THAT(result.err, HasSubstr(c.err)) << what;
        }
    }
}

TEST(Commissioning, ScanListsEverySlotOnTheBuiltinAndTheServedRack) {
    TempDir config;
    for (bool served : {false, true}) {
        RackUnderTest rack(served);
        ASSERT_EQ(rack.tool({"set", "2", "watchdog", "25"}).exitStatus, 0);
        rack_test::ChildResult result = rack.tool({"scan"});
        EXPECT_EQ(result.exitStatus, 0) << result.err;
        EXPECT_THAT(result.out, HasSubstr("0     (empty)\n"
                                          "1     AO voltage  4         -10 V to +10 V   off\n"
                                          "2     AO current  8         0 mA to 20 mA    on, 2.5 s\n"
                                          "3     AO voltage  2         0 V to 10 V      off\n"
                                          "4     (empty)\n"));
        EXPECT_THAT(result.out, testing::EndsWith("7     (empty)\n"));
        result = rack.tool({"scan", "--json"});
        EXPECT_THAT(result.out,
                    HasSubstr("{\"slot\":2,\"kind\":\"AO current\",\"channels\":8,\"low\":0,"
                              "\"high\":20,\"unit\":\"mA\",\"watchdog\":{\"enable\":1,"
                              "\"timeout\":25,\"mode\":0}}"));
        // The scan changed nothing: the safe values it probed are as they were.
        EXPECT_EQ(rack.tool({"get", "1.0", "safe"}).out, "0 V\n");
    }
}

} // namespace

namespace {

TEST(Commissioning, ConfigSaveDiffApplyRoundTripAndARefusalForOtherModules) {
    TempDir config, files;
    const std::string saved = files.path() + "/rack.toml";
    for (bool served : {false, true}) {
        RackUnderTest rack(served);
        auto tool = [&](std::vector<std::string> arguments) { return rack.tool(arguments); };
        ASSERT_EQ(tool({"set", "1.2", "safe", "-2.5"}).exitStatus, 0);
        ASSERT_EQ(tool({"set", "2.7", "poweron", "0.1"}).exitStatus, 0);
        ASSERT_EQ(tool({"set", "3", "watchdog", "40"}).exitStatus, 0);
        ASSERT_EQ(tool({"config", "save", saved}).exitStatus, 0);
        const std::string text = rack_test::ReadFile(saved);
        EXPECT_THAT(text, HasSubstr("slot = 1\nkind = 'AO voltage'\nchannels = 4\n"
                                    "range = '-10 V to +10 V'\npower_on = [0, 0, 0, 0]\n"
                                    "safe = [0, 0, -2.5, 0]\n"));
        EXPECT_THAT(text, HasSubstr("power_on = [0, 0, 0, 0, 0, 0, 0, 0.1]\n"));
        EXPECT_THAT(text, HasSubstr("watchdog = { enable = 1, timeout = 40, mode = 0 }"));

        rack_test::ChildResult same = tool({"config", "diff", saved});
        EXPECT_EQ(same.exitStatus, 0) << same.err;
        EXPECT_EQ(same.out, "");

        ASSERT_EQ(tool({"set", "1.2", "safe", "1"}).exitStatus, 0);
        ASSERT_EQ(tool({"set", "3", "watchdog", "off"}).exitStatus, 0);
        rack_test::ChildResult differs = tool({"config", "diff", saved});
        EXPECT_EQ(differs.exitStatus, 1);
        EXPECT_EQ(differs.out, "slot 1 channel 2 safe: 1 in the rack, -2.5 in the file\n"
                               "slot 3 watchdog: enable 1, timeout 0, mode 0 in the rack, "
                               "enable 1, timeout 40, mode 0 in the file\n");

        rack_test::ChildResult applied = tool({"config", "apply", saved});
        EXPECT_EQ(applied.exitStatus, 0) << applied.err;
        EXPECT_EQ(tool({"config", "diff", saved}).exitStatus, 0);
        EXPECT_EQ(tool({"get", "1.2", "safe"}).out, "-2.5 V\n");

        // A file taken from other modules: refused before anything is written.
        std::string other = text;
        other.replace(other.find("channels = 2"), 12, "channels = 3");
        other.replace(other.find("power_on = [0, 0]"), 17, "power_on = [5, 5, 5]");
        other.replace(other.find("safe = [0, 0]"), 13, "safe = [5, 5, 5]");
        const std::string otherFile = files.path() + "/other.toml";
        rack_test::WriteFile(otherFile, other);
        ASSERT_EQ(tool({"set", "1.2", "safe", "1"}).exitStatus, 0);
        rack_test::ChildResult refused = tool({"config", "apply", otherFile});
        EXPECT_EQ(refused.exitStatus, 1);
        EXPECT_THAT(refused.err, HasSubstr("the rack's modules differ from " + otherFile +
                                           "; nothing written:\nslot 3: AO voltage, 2 channels, "
                                           "0 V to 10 V in the rack, AO voltage, 3 channels"));
        EXPECT_EQ(tool({"get", "1.2", "safe"}).out, "1 V\n");
    }

    // A symbolic link in the file's place is replaced, and what it pointed
    // at is left alone.
    {
        const std::string victim = files.path() + "/victim", link = files.path() + "/linked.toml";
        rack_test::WriteFile(victim, "kept\n");
        ASSERT_EQ(symlink(victim.c_str(), link.c_str()), 0);
        TempDir home;
        rack_test::ChildResult saved = rackTool(home, {config.path()}, {"config", "save", link});
        EXPECT_EQ(saved.exitStatus, 0) << saved.err;
        EXPECT_EQ(rack_test::ReadFile(victim), "kept\n");
        EXPECT_FALSE(std::filesystem::is_symlink(link));
        EXPECT_THAT(rack_test::ReadFile(link), HasSubstr("slot = 1\n"));
    }

    // Identity words no module has are the device's fault, never an empty
    // slot: config save writes no file that says so.
    const std::pair<std::array<uint16_t, 6>, std::string> unreadable[] = {
        {{7, 4, 0, 0, 0x4120, 0}, "kind 7"},
        {{1, 65535, 0, 0, 0x4120, 0}, "65535 channels"},
        {{1, 4, 0x7FC0, 0, 0x4120, 0}, "a range of nan to 10"},
    };
    for (const auto &[identity, what] : unreadable) {
        rack_test::IdentityDevice device(identity);
        TempDir home;
        const std::string file = files.path() + "/unreadable.toml";
        const std::string words = "slot 1 answers an identity this library cannot read: " + what;
        rack_test::ChildResult saved =
            rackTool(home, {config.path()}, {"config", "save", file, "--link=" + device.link()});
        EXPECT_EQ(saved.exitStatus, 1);
        EXPECT_THAT(saved.err, HasSubstr(words));
        EXPECT_FALSE(rack_test::fileExists(file));
        rack_test::ChildResult got =
            rackTool(home, {config.path()}, {"get", "1.0", "output", "--link=" + device.link()});
        EXPECT_EQ(got.exitStatus, 1);
        EXPECT_THAT(got.err, HasSubstr(words));
        rack_test::ChildResult shown =
            rackTool(home, {config.path()}, {"show", "--link=" + device.link()});
        EXPECT_EQ(shown.exitStatus, 1);
        EXPECT_THAT(shown.err, HasSubstr(words));
    }

    rack_test::WriteFile(files.path() + "/bad.toml", "slots = 8\n[[module]]\nslot = 1\n");
    TempDir home;
    rack_test::ChildResult bad =
        rackTool(home, {config.path()}, {"config", "diff", files.path() + "/bad.toml"});
    EXPECT_EQ(bad.exitStatus, 1);
    EXPECT_THAT(bad.err, HasSubstr("bad.toml:2:1: a module needs slot, kind"));
}

} // namespace

namespace {

// The measured time is checked against a generous bound only: the machine
// may be loaded.
TEST(Commissioning, WatchdogTripTestTimesTheTripAndPutsEverythingBack) {
    TempDir config;
    for (bool served : {false, true}) {
        RackUnderTest rack(served);
        auto tool = [&](std::vector<std::string> arguments) { return rack.tool(arguments); };
        const char *what = rack.name();
        ASSERT_EQ(tool({"set", "3.1", "safe", "7.5"}).exitStatus, 0);
        ASSERT_EQ(tool({"set", "3", "watchdog", "600"}).exitStatus, 0);
        rack_test::ChildResult trip = tool({"wdt-test", "3", "--timeout", "3"});
        EXPECT_EQ(trip.exitStatus, 0) << what << trip.out << trip.err;
        EXPECT_THAT(trip.out, HasSubstr("Expected trip time: 0.3 s\n")) << what;
        std::smatch measured;
        ASSERT_TRUE(
            std::regex_search(trip.out, measured, std::regex("Measured trip time: ([0-9.]+) s")))
            << what << trip.out;
        // Never shorter than the trip; longer by however long the looks took
        // on a loaded machine, but not by a factor of 60 or 1000.
        EXPECT_GE(std::stod(measured[1]), 0.3) << what;
        EXPECT_LE(std::stod(measured[1]), 15.0) << what;
        EXPECT_THAT(trip.out, HasSubstr("Outputs: every one took its safe value\n"
                                        "Restored: Reset WDT, the watchdog settings (enable 1, "
                                        "timeout 600, mode 0) and every output\n"))
            << what;
        EXPECT_EQ(tool({"get", "3", "watchdog"}).out, "enable 1, timeout 600 (60.0 s), mode 0\n");
        // Out of the safe state again: an output can be written.
        EXPECT_EQ(tool({"set", "3.0", "output", "1"}).exitStatus, 0) << what;

        rack_test::ChildResult refused = tool({"wdt-test", "3", "--timeout", "70000"});
        EXPECT_EQ(refused.exitStatus, 2) << what;
        rack_test::ChildResult empty = tool({"wdt-test", "4", "--timeout", "5"});
        EXPECT_EQ(empty.exitStatus, 1) << what;
        EXPECT_THAT(empty.err, HasSubstr("slot 4 is empty"));
        EXPECT_EQ(tool({"wdt-test", "3"}).exitStatus, 2) << what;
    }
}

// Over a link slower than the test's timeout, that timeout runs out again
// after the first Reset WDT, before the settings are back: the module must
// still end out of its safe state, its settings and outputs as they were.
TEST(Commissioning, WatchdogTripTestPutsEverythingBackOverASlowLink) {
    TempDir home, config;
    rack_test::ServedRack server(home.path());
    ASSERT_TRUE(server.running()) << server.log();
    rack_test::SlowRelay relay(server.port(), std::chrono::milliseconds(150));
    ASSERT_NE(relay.port(), 0);
    const std::string slow = "--link=tcp:127.0.0.1:" + std::to_string(relay.port());
    auto tool = [&](std::vector<std::string> arguments, const std::string &link) {
        arguments.push_back(link);
        return rackTool(home, {config.path()}, arguments);
    };
    ASSERT_EQ(tool({"set", "3", "watchdog", "600"}, "--link=" + server.link()).exitStatus, 0);
    rack_test::ChildResult trip = tool({"wdt-test", "3", "--timeout", "1"}, slow);
    EXPECT_EQ(trip.exitStatus, 0) << trip.out << trip.err;
    EXPECT_THAT(trip.out, HasSubstr("\nRestored: Reset WDT")) << trip.out;
    EXPECT_EQ(tool({"get", "3", "watchdog"}, "--link=" + server.link()).out,
              "enable 1, timeout 600 (60.0 s), mode 0\n");
    EXPECT_EQ(tool({"set", "3.0", "output", "1"}, "--link=" + server.link()).exitStatus, 0);
}

} // namespace

namespace {

TEST(Commissioning, LoopCheckFromAReadingsFileOnTheBuiltinAndTheServedRack) {
    TempDir files;
    const std::string readings = files.path() + "/readings.csv", csv = files.path() + "/l.csv",
                      report = files.path() + "/l.html";
    for (bool served : {false, true}) {
        RackUnderTest rack(served);
        auto loopcheck = [&](const std::string &text, std::vector<std::string> extra = {}) {
            rack_test::WriteFile(readings, text);
            std::vector<std::string> arguments = {
                "loopcheck", "2.3",    "--points",      "0,100", "--readings",   readings,
                "--tag",     "FT-202", "--description", "Flow",  "--technician", "J. Smith",
                "--csv",     csv,      "--report",      report};
            arguments.insert(arguments.end(), extra.begin(), extra.end());
            return rack.tool(arguments);
        };
        rack_test::ChildResult passed =
            loopcheck("channel,point,as_found,as_left\n2.3,0,0.05,\r\n2.3,100,20.1,\n");
        EXPECT_EQ(passed.exitStatus, 0) << rack.name() << passed.err;
        EXPECT_THAT(passed.out, HasSubstr("FT-202: PASS; output restored to 0 mA"));
        EXPECT_THAT(
            rack_test::ReadFile(csv),
            HasSubstr(",J. Smith,2,3,FT-202,Flow,as found,100.0,20,mA,20.1,0.500,0.500,PASS\n"));
        EXPECT_THAT(rack_test::ReadFile(report), HasSubstr("<svg"));
        EXPECT_THAT(rack_test::ReadFile(report),
                    HasSubstr("<tr><th>Readings</th><td>from " + readings + "</td></tr>"));

        // A text cell a spreadsheet would run as a formula is kept as text;
        // numbers, negative ones too, stay numbers.
        rack_test::ChildResult formulas =
            rack.tool({"loopcheck", "2.3", "--points", "0,100", "--readings", readings, "--tag",
                       "=1+1", "--description", "-2+3", "--technician", "@SUM(A1)", "--csv", csv,
                       "--report", report});
        EXPECT_EQ(formulas.exitStatus, 0) << formulas.err;
        EXPECT_THAT(rack_test::ReadFile(csv),
                    HasSubstr(",'@SUM(A1),2,3,'=1+1,'-2+3,as found,100.0,20,mA,20.1,0.500,"));

        // A tighter tolerance fails the same readings.
        rack_test::ChildResult failed =
            loopcheck("2.3,0,0.05,\n2.3,100,20.1,\n", {"--tolerance", "0.25"});
        EXPECT_EQ(failed.exitStatus, 1) << rack.name();
        EXPECT_THAT(failed.out, HasSubstr("FT-202: FAIL; output restored to 0 mA"));

        rack_test::ChildResult missing = loopcheck("2.3,0,0.05,\n");
        EXPECT_EQ(missing.exitStatus, 1) << rack.name();
        EXPECT_THAT(missing.err,
                    HasSubstr("loop check of 2.3 stopped: no reading was given for 100 %"));
        EXPECT_THAT(missing.out, HasSubstr("FT-202: stopped: no reading was given for 100 %; "
                                           "output restored to 0 mA"));

        // A spreadsheet's byte order mark is no part of the header.
        EXPECT_EQ(loopcheck("\xEF\xBB\xBF"
                            "channel,point,as_found,as_left\n2.3,0,0.05,\n2.3,100,20.1,\n")
                      .exitStatus,
                  0)
            << rack.name();
        const struct {
            const char *text, *err;
        } wrongRows[] = {
            {"2.3,0,0.05,\n2.3,100,20.1,\n2.3,0,0.02,\n",
             "readings.csv:3: a second row for channel 2.3 at 0 %\n"},
            {"2.3,0,0.05,\n2.3,50,10,\n2.3,100,20.1,\n",
             "readings.csv:2: channel 2.3 at 50 % is not being tested\n"},
            {"channel,point,as_found,as_left\n2.3,0,0.05,\n2.2,100,20.1,\n",
             "readings.csv:3: channel 2.2 at 100 % is not being tested\n"},
        };
        for (const auto &wrong : wrongRows) {
            std::remove(csv.c_str());
            rack_test::ChildResult refused = loopcheck(wrong.text);
            EXPECT_EQ(refused.exitStatus, 1) << rack.name() << wrong.err;
            EXPECT_THAT(refused.err, HasSubstr(wrong.err)) << rack.name();
            EXPECT_FALSE(rack_test::fileExists(csv)) << rack.name() << wrong.err;
        }

        // Slot 1's module has channels 0 to 3.
        rack_test::WriteFile(readings, "1.0,0,-10,\n1.4,0,-10,\n");
        rack_test::ChildResult beyond =
            rack.tool({"loopcheck", "1", "--points", "0", "--readings", readings, "--csv", csv});
        EXPECT_EQ(beyond.exitStatus, 1) << rack.name();
        EXPECT_THAT(beyond.err, HasSubstr("readings.csv:2: channel 1.4 at 0 % is not being tested"))
            << rack.name();
        EXPECT_FALSE(rack_test::fileExists(csv)) << rack.name();

        rack_test::ChildResult malformed = loopcheck("2.3,0,5s,\n");
        EXPECT_EQ(malformed.exitStatus, 1) << rack.name();
        EXPECT_THAT(malformed.err, HasSubstr("readings.csv:1: not channel,point,as found"));
        EXPECT_EQ(rack.tool({"loopcheck", "2.3", "--points", "0,150"}).exitStatus, 2);
        EXPECT_EQ(rack.tool({"loopcheck", "4"}).exitStatus, 1);
    }
}

} // namespace

namespace {

// Where the readings or the report cannot be written is said before the
// technician is asked for anything and before any output moves; config save
// says why it wrote nothing.
TEST(Commissioning, AFileThatCannotBeWrittenIsRefusedWithWhy) {
    RackUnderTest rack(true);
    const std::string files = rack.files(), plain = files + "/plain.txt";
    rack_test::WriteFile(plain, "x\n");
    ASSERT_EQ(rack.tool({"set", "1.0", "output", "2.5"}).exitStatus, 0);
    const struct {
        const char *option;
        std::string path, why;
    } cases[] = {
        {"--csv", files + "/none/l.csv", "there is no folder " + files + "/none"},
        {"--report", files, "it is a folder"},
        {"--csv", plain + "/l.csv", plain + " is not a folder"},
    };
    for (const auto &c : cases) {
        rack_test::ChildResult check = rack.tool({"loopcheck", "1.0", c.option, c.path});
        EXPECT_EQ(check.exitStatus, 1) << c.path;
        EXPECT_EQ(check.err, "trelvik-rack: cannot write " + c.path + ": " + c.why + "\n");
        EXPECT_EQ(check.out, "") << c.path;
    }
    EXPECT_EQ(rack.tool({"get", "1.0", "output"}).out, "2.5 V\n");
    rack_test::ChildResult saved = rack.tool({"config", "save", files + "/none/rack.toml"});
    EXPECT_EQ(saved.exitStatus, 1);
    EXPECT_THAT(saved.err, HasSubstr("cannot write " + files +
                                     "/none/rack.toml: there is no "
                                     "folder " +
                                     files + "/none"));
}

TEST(Commissioning, ServeLogsWatchdogEventsAndLogShowsThemBesideTheCalls) {
    TempDir home, config;
    rack_test::ServedRack served(home.path());
    ASSERT_TRUE(served.running());
    auto tool = [&](std::vector<std::string> arguments) {
        return rackTool(home, {config.path()}, arguments);
    };
    const std::string link = "--link=" + served.link();
    ASSERT_EQ(tool({"set", "3", "watchdog", "1", link}).exitStatus, 0);
    EXPECT_TRUE(served.waitForLog("slot 3: watchdog expired: outputs at their safe values"))
        << served.log();
    ASSERT_EQ(tool({"wdt-reset", "3", link}).exitStatus, 0);
    EXPECT_TRUE(served.waitForLog("slot 3: left its safe state (Reset WDT)")) << served.log();

    rack_test::ChildResult reset = tool({"reset", link});
    EXPECT_EQ(reset.exitStatus, 0) << reset.err;
    EXPECT_EQ(reset.out, served.link() +
                             " reset to factory settings: slot 1 (AO voltage, 4 channels), slot 2 "
                             "(AO current, 8 channels), slot 3 (AO voltage, 2 channels); power-on "
                             "and safe values 0, watchdogs off, no module in its safe state\n");

    rack_test::ChildResult events = tool({"log", "--events"});
    EXPECT_EQ(events.exitStatus, 0);
    const std::string expired = " " + served.link() + " event (slot=3): watchdog expired";
    EXPECT_THAT(events.out, HasSubstr(expired));
    EXPECT_THAT(events.out,
                HasSubstr(" " + served.link() + " event (slot=3): left its safe state"));
    EXPECT_THAT(events.out,
                HasSubstr(" " + served.link() + " event: rack reset to factory settings"));
    rack_test::ChildResult calls = tool({"log"});
    EXPECT_THAT(events.out, HasSubstr("qel_ResetModuleWDT(handle=1 slot=3) = TRUE"));
    EXPECT_THAT(calls.out, HasSubstr("qel_ResetModuleWDT(handle=1 slot=3) = TRUE"));
    EXPECT_THAT(calls.out, testing::Not(HasSubstr(" event")));
}

} // namespace

namespace {

TEST(Commissioning, ALinkThatCannotBeReachedIsRefusedWithItsReason) {
    TempDir home, config;
    const std::string link = "tcp:127.0.0.1:" + std::to_string(rack_test::unusedPort());
    for (std::vector<std::string> arguments : {std::vector<std::string>{"scan"},
                                               {"get", "1.0", "safe"},
                                               {"config", "save", "x.toml"},
                                               {"wdt-test", "1", "--timeout", "5"},
                                               {"show"}}) {
        arguments.push_back("--link=" + link);
        rack_test::ChildResult result = rackTool(home, {config.path()}, arguments);
        EXPECT_EQ(result.exitStatus, 1) << arguments[0];
        EXPECT_THAT(result.err, HasSubstr(link)) << arguments[0];
        EXPECT_EQ(result.out, "") << arguments[0];
    }
    rack_test::ChildResult malformed = rackTool(home, {config.path()}, {"scan", "--link=COM1:"});
    EXPECT_EQ(malformed.exitStatus, 2);
    EXPECT_THAT(malformed.err, HasSubstr("not a link: COM1:"));
}

} // namespace

namespace {

TEST(Commissioning, ServeTakesABarePortAsALoopbackOne) {
    TempDir home;
    rack_test::ServedRack served(home.path(), {"--listen", "0"});
    ASSERT_TRUE(served.running()) << served.log();
    EXPECT_THAT(served.log(), HasSubstr("serving the simulated rack on 127.0.0.1:"));
}

// The loop check needs only Write AO and Read AO: on every shipped
// profile's imitation it runs, and what the device does not keep or tell is
// said as such in the report, never shown as a value.
TEST(Commissioning, LoopCheckOnEveryShippedProfile) {
    const struct {
        const char *profile, *low, *high, *notes;
    } cases[] = {
        {"trelvik", "-10", "10", "<td>enable 0, timeout 0 (0.0 s), mode 0</td>"},
        {"wago-750-352", "0", "10",
         "<td>not readable: the coupler keeps no power-on or safe value that Modbus can reach"},
        {"adam-6224", "0", "20",
         "<td>not readable: the module's communication watchdog is set in the vendor's utility"},
        {"isma-4u4a-h", "0", "10", "<td>enable 0, timeout 0 (0.0 s), mode 0</td>"},
        {"waveshare-ao8-voltage", "0", "10",
         "<td>not readable: the module has no watchdog that Modbus can reach"},
        {"waveshare-ao8-current", "0", "20",
         "<td>not readable: the module keeps no power-on or safe value that Modbus can reach"},
        {"brainboxes-ed-560", "0", "10",
         "<td>not readable: the ED-560's Modbus data table lists no watchdog"},
        // Armed from power-on: the check refreshes it.
        {"beckhoff-bk9000", "0", "10", "<td>enable 1, timeout 10 (1.0 s), mode 0</td>"},
    };
    for (const auto &c : cases) {
        RackUnderTest rack(true, c.profile);
        const std::string readings = rack.files() + "/r.csv", report = rack.files() + "/l.html";
        rack_test::WriteFile(readings,
                             std::string("1.0,0,") + c.low + "\n1.0,100," + c.high + "\n");
        const std::string before = rack.tool({"get", "1.0", "output"}).out;
        rack_test::ChildResult check =
            rack.tool({"loopcheck", "1.0", "--points", "0,100", "--readings", readings, "--tag",
                       "T", "--description", "D", "--technician", "J", "--csv",
                       rack.files() + "/l.csv", "--report", report});
        EXPECT_EQ(check.exitStatus, 0) << c.profile << check.out << check.err;
        EXPECT_THAT(check.out, HasSubstr("T: PASS; output restored to")) << c.profile;
        const std::string page = rack_test::ReadFile(report);
        EXPECT_THAT(page, HasSubstr(c.notes)) << c.profile;
        EXPECT_THAT(page, HasSubstr(std::string("profile=") + c.profile)) << c.profile;
        EXPECT_THAT(page, HasSubstr(std::string("<td>profile ") + c.profile + ": ")) << c.profile;
        EXPECT_EQ(rack.tool({"get", "1.0", "output"}).out, before) << c.profile;
    }
}

// A module in its safe state takes no test point: the check stops and
// says why, and no reading is PASS.
TEST(Commissioning, ALoopCheckOnAModuleInItsSafeStateStopsAndSaysWhy) {
    RackUnderTest rack(true);
    ASSERT_EQ(rack.tool({"set", "3", "watchdog", "1"}).exitStatus, 0);
    bool tripped = false;
    for (int look = 0; look < 3000 && !tripped; ++look)
        tripped = rack.tool({"set", "3.1", "output", "1"}).exitStatus != 0;
    ASSERT_TRUE(tripped);
    const std::string readings = rack.files() + "/r.csv", report = rack.files() + "/l.html";
    rack_test::WriteFile(readings, "3.1,0,0,\n3.1,100,10,\n");
    rack_test::ChildResult check =
        rack.tool({"loopcheck", "3.1", "--points", "0,100", "--readings", readings, "--tag", "T",
                   "--description", "D", "--technician", "J", "--csv", rack.files() + "/l.csv",
                   "--report", report});
    EXPECT_EQ(check.exitStatus, 1);
    EXPECT_THAT(check.out, HasSubstr("T: stopped: module in slot 3 is in its safe state"));
    const std::string page = rack_test::ReadFile(report);
    EXPECT_THAT(page, HasSubstr("<td>stopped: module in slot 3 is in its safe state"));
    EXPECT_THAT(page, testing::Not(HasSubstr(">PASS<")));
}

// A 4 to 20 mA loop on a 0 to 20 mA channel: the points are of the loop's
// range and the error of its span (0.08 mA is 0.5 % of 16 mA).
TEST(Commissioning, LoopCheckOverTheLoopsOwnRange) {
    RackUnderTest rack(true);
    const std::string readings = rack.files() + "/r.csv", csv = rack.files() + "/l.csv";
    rack_test::WriteFile(readings, "2.3,0,4.08,\n2.3,50,12,\n2.3,100,19.9,\n");
    auto check = [&](std::vector<std::string> extra) {
        std::vector<std::string> arguments = {
            "loopcheck",     "2.3",    "--points",     "0,50,100",
            "--readings",    readings, "--tag",        "FT-1",
            "--description", "D",      "--technician", "J",
            "--csv",         csv,      "--report",     rack.files() + "/l.html"};
        arguments.insert(arguments.end(), extra.begin(), extra.end());
        return rack.tool(arguments);
    };
    rack_test::ChildResult loop = check({"--range", "4..20", "--tolerance", "0.7"});
    EXPECT_EQ(loop.exitStatus, 0) << loop.err;
    EXPECT_THAT(loop.out, HasSubstr("Channel 2.3: AO current, 4 mA to 20 mA\n"));
    const std::string rows = rack_test::ReadFile(csv);
    EXPECT_THAT(rows, HasSubstr(",4,20,J,2,3,FT-1,D,as found,0.0,4,mA,4.08,0.500,0.700,PASS\n"));
    EXPECT_THAT(rows, HasSubstr(",as found,50.0,12,mA,12,0.000,0.700,PASS\n"));
    EXPECT_THAT(rows, HasSubstr(",as found,100.0,20,mA,19.9,-0.625,0.700,PASS\n"));
    // The same readings against the channel's own range are off by 4 mA.
    EXPECT_EQ(check({}).exitStatus, 1);

    const struct {
        std::vector<std::string> extra;
        int status;
        const char *err;
    } refusals[] = {
        {{"--range", "4..25"},
         1,
         "the loop's range 4 mA to 25 mA is outside the range of "
         "channel 2.3, 0 mA to 20 mA\n"},
        {{"--range", "20..4"}, 2, "not a range LOW..HIGH with LOW below HIGH: 20..4\n"},
        {{"--calibrated-until", "2020-02-30"}, 2, "not a date YYYY-MM-DD: 2020-02-30\n"},
        {{"--calibrated-until", "2020-01-31"},
         1,
         "the test instrument's calibration ran out on 2020-01-31"},
    };
    for (const auto &r : refusals) {
        std::remove(csv.c_str());
        rack_test::ChildResult refused = check(r.extra);
        EXPECT_EQ(refused.exitStatus, r.status) << r.err;
        EXPECT_THAT(refused.err, HasSubstr(r.err));
        EXPECT_FALSE(rack_test::fileExists(csv)) << r.err;
    }
}

} // namespace

namespace {

// Through the twelve calls only, scan finds what an imitated device of
// another maker holds: its slots as that device counts them.
TEST(Commissioning, ScanFindsTheModulesOfOtherMakersDevices) {
    const struct {
        const char *profile, *modules, *listing;
    } cases[] = {
        // The coupler's one watchdog, said once.
        {"wago-750-352", "",
         "Slot  Module      Channels  Range            Watchdog\n"
         "1     AO voltage  4         0 V to 10 V      the device's\n"
         "2     AO voltage  2         -10 V to +10 V   the device's\n"
         "\nWatchdog of the whole device: off\n"},
        {"isma-4u4a-h", "",
         "Slot  Module      Channels  Range            Watchdog\n"
         "1     AO voltage  4         0 V to 10 V      off\n"},
        // A unit identifier past those that answer "absent" (exception 11).
        {"adam-6224", "5",
         "Slot  Module      Channels  Range            Watchdog\n"
         "5     AO current  4         0 mA to 20 mA    unknown: the module's communication "
         "watchdog is set in the vendor's utility, not over Modbus\n"},
    };
    for (const auto &c : cases) {
        TempDir home, config;
        std::vector<std::string> serve = {"--profile", c.profile};
        if (*c.modules)
            serve.insert(serve.end(), {"--modules", c.modules});
        rack_test::ServedRack served(home.path(), serve);
        ASSERT_TRUE(served.running()) << served.log();
        rack_test::ChildResult scan = rackTool(
            home, {config.path()}, {"scan", "--link", served.link() + ",profile=" + c.profile});
        EXPECT_EQ(scan.exitStatus, 0) << c.profile << scan.err;
        EXPECT_THAT(scan.out, testing::EndsWith(c.listing)) << c.profile;
    }
}

// The shipped profiles other than the rack's own map, each served by its
// imitation.
const char *const kOtherMakersProfiles[] = {
    "adam-6224",    "beckhoff-bk9000",       "brainboxes-ed-560",    "isma-4u4a-h",
    "wago-750-352", "waveshare-ao8-current", "waveshare-ao8-voltage"};

// show lists the modules the calls reach, never an empty rack; reset, which
// no such device has over Modbus, is refused and leaves no event behind.
TEST(Commissioning, ShowAndResetOnEveryOtherMakersDevice) {
    for (const char *profile : kOtherMakersProfiles) {
        RackUnderTest rack(true, profile);
        rack_test::ChildResult show = rack.tool({"show"});
        EXPECT_EQ(show.exitStatus, 0) << profile << show.err;
        EXPECT_THAT(show.out, HasSubstr("\nSlot  Channel")) << profile;
        EXPECT_TRUE(std::regex_search(show.out, std::regex("\n[0-9]+ +AO (voltage|current) ")))
            << profile << show.out;
        EXPECT_TRUE(std::regex_search(show.out, std::regex("\n[0-9]+ +0 +"))) << profile;
        // A value the device does not give is a dash with its reason, not 0.
        if (show.out.find(" -\n") != std::string::npos) {
            EXPECT_THAT(show.out, HasSubstr("\n- ")) << profile << show.out;
        }

        rack_test::ChildResult reset = rack.tool({"reset"});
        EXPECT_EQ(reset.exitStatus, 1) << profile;
        EXPECT_EQ(reset.out, "") << profile;
        EXPECT_THAT(reset.err, HasSubstr("has no factory reset over Modbus; nothing was reset"))
            << profile;
        rack_test::ChildResult events = rack.here({"log", "--events"});
        EXPECT_THAT(events.out, HasSubstr("qel_ReadAO")) << profile << events.err;
        EXPECT_THAT(events.out, testing::Not(HasSubstr(" event"))) << profile;
    }
}

// get and set on every other maker's device: each value either reads and
// writes back as it was, or is refused with the device's reason, never a
// made-up value or a write that did not happen.
TEST(Commissioning, GetAndSetOnEveryOtherMakersDevice) {
    for (const char *profile : kOtherMakersProfiles) {
        RackUnderTest rack(true, profile);
        rack_test::ChildResult show = rack.tool({"show"});
        std::smatch first;
        ASSERT_TRUE(std::regex_search(show.out, first, std::regex("\n([0-9]+) +AO ")))
            << profile << show.out;
        const std::string slot = first[1];
        for (const char *what : {"output", "poweron", "safe"}) {
            const std::string place = slot + ".0";
            rack_test::ChildResult got = rack.tool({"get", place, what});
            const std::string where = std::string(profile) + " " + what;
            if (got.exitStatus != 0) {
                EXPECT_EQ(got.exitStatus, 1) << where << got.err;
                EXPECT_EQ(got.out, "") << where;
                EXPECT_GT(got.err.size(), std::string("trelvik-rack: \n").size()) << where;
                continue;
            }
            // "2.5 V": the number alone is written back.
            const std::string value = got.out.substr(0, got.out.find(' '));
            rack_test::ChildResult set = rack.tool({"set", place, what, value});
            if (set.exitStatus != 0) {
                EXPECT_EQ(set.exitStatus, 1) << where << set.err;
                EXPECT_GT(set.err.size(), std::string("trelvik-rack: \n").size()) << where;
                continue;
            }
            EXPECT_EQ(rack.tool({"get", place, what}).out, got.out) << where;
        }
        rack_test::ChildResult watchdog = rack.tool({"get", slot, "watchdog"});
        EXPECT_TRUE(watchdog.exitStatus == 0 ? watchdog.out.starts_with("enable ")
                                             : !watchdog.err.empty())
            << profile << watchdog.out << watchdog.err;
    }
}

// Another maker's device reached without its profile is never taken for an
// empty rack: each command says to name the profile.
TEST(Commissioning, ADeviceWithoutItsProfileNamedIsToldToNameIt) {
    TempDir home, config;
    rack_test::ServedRack served(home.path(), {"--profile", "wago-750-352"});
    ASSERT_TRUE(served.running()) << served.log();
    for (std::vector<std::string> arguments :
         {std::vector<std::string>{"get", "1.0", "output"}, {"scan"}, {"show"}, {"reset"}}) {
        arguments.push_back("--link=" + served.link());
        rack_test::ChildResult result = rackTool(home, {config.path()}, arguments);
        EXPECT_EQ(result.exitStatus, 1) << arguments[0];
        EXPECT_EQ(result.out, "") << arguments[0];
        EXPECT_THAT(result.err, HasSubstr("slot 1 is outside the rack, and " + served.link() +
                                          " shows no module in the rack's register map below it: "
                                          "if it is another maker's device, name its profile in "
                                          "the link, ,profile=NAME (trelvik-rack profiles lists "
                                          "them)\n"))
            << arguments[0];
    }
}

// The tool's own probes of what a slot holds are marked as such in the
// trace; the technician's calls are not.
TEST(Commissioning, TheToolsProbesAreMarkedInTheTrace) {
    RackUnderTest rack(true);
    ASSERT_EQ(rack.tool({"scan"}).exitStatus, 0);
    ASSERT_EQ(rack.tool({"get", "1.0", "output"}).exitStatus, 0);
    rack_test::ChildResult log = rack.here({"log"});
    EXPECT_THAT(log.out, HasSubstr("qel_ReadAO(handle=1 slot=1 channel=0 total=0) = FALSE: the "
                                   "module in slot 1 has 4 channels, not 0 [probe: what slot 1 "
                                   "holds]\n"));
    EXPECT_THAT(log.out, HasSubstr("slot=8 channel=0 total=0) = FALSE: slot 8 is outside the "
                                   "rack [probe: what slot 8 holds]\n"));
    EXPECT_TRUE(std::regex_search(
        log.out, std::regex("qel_ReadAO\\(handle=1 slot=1 channel=0 total=4\\) = TRUE, 0 V\n")))
        << log.out;
    rack_test::ChildResult csv = rack.here({"log", "--csv"});
    EXPECT_THAT(csv.out, HasSubstr(",reason,purpose\n"));
    EXPECT_THAT(csv.out, HasSubstr(",\"the module in slot 1 has 4 channels, not 0\",probe: "
                                   "what slot 1 holds\n"));
}

// config keeps what each device has and names in the file what it does not
// keep; such a file reads back, compares alike and applies.
TEST(Commissioning, ConfigKeepsWhatEveryOtherMakersDeviceHas) {
    for (const char *profile : kOtherMakersProfiles) {
        RackUnderTest rack(true, profile);
        // An output written first, as in use: a BK9000's watchdog then runs
        // and takes no new time, so applying what the device holds must
        // write none.
        rack_test::ChildResult output = rack.tool({"get", "1.0", "output"});
        if (output.exitStatus == 0)
            rack.tool({"set", "1.0", "output", output.out.substr(0, output.out.find(' '))});
        const std::string file = rack.files() + "/settings.toml";
        rack_test::ChildResult save = rack.tool({"config", "save", file});
        ASSERT_EQ(save.exitStatus, 0) << profile << save.err;
        const std::string text = rack_test::ReadFile(file);
        for (const char *key : {"power_on", "safe", "watchdog"}) {
            const bool kept = text.find(std::string("\n") + key + " = ") != std::string::npos;
            const bool named = std::regex_search(
                text, std::regex(std::string("not_kept = \\{[^\n]*\\b") + key + " = ['\"]"));
            EXPECT_NE(kept, named) << profile << " " << key << "\n" << text;
        }
        rack_test::ChildResult diff = rack.tool({"config", "diff", file});
        EXPECT_EQ(diff.exitStatus, 0) << profile << diff.out << diff.err;
        rack_test::ChildResult apply = rack.tool({"config", "apply", file});
        EXPECT_EQ(apply.exitStatus, 0) << profile << apply.err;

        // Values for a setting the device does not keep are refused before
        // anything is written.
        const size_t notKept = text.find("not_kept = { power_on = ");
        if (notKept == std::string::npos)
            continue;
        std::string values = text;
        const size_t channels = std::stoul(text.substr(text.rfind("channels = ", notKept) + 11));
        std::string list = "[";
        for (size_t c = 0; c < channels; ++c)
            list += c ? ", 1" : "1";
        values.replace(notKept, std::string("not_kept = { power_on = ").size(),
                       "power_on = " + list + "]\nnot_kept = { dropped = ");
        rack_test::WriteFile(file, values);
        rack_test::ChildResult refused = rack.tool({"config", "apply", file});
        EXPECT_EQ(refused.exitStatus, 1) << profile << values;
        EXPECT_THAT(refused.err, HasSubstr("power-on values: in the file, but the device keeps "
                                           "none"))
            << profile;
        EXPECT_THAT(refused.err, HasSubstr("nothing written")) << profile;
    }
}

// wdt-test times a trip on each device whose watchdog can be set, as the
// device shows it, and refuses the others with their reason; either way the
// output and the watchdog are as they were.
TEST(Commissioning, WatchdogTripTestOnEveryOtherMakersDevice) {
    const struct {
        const char *profile;
        int status;
        const char *said; // part of stdout, or of stderr when refused
    } cases[] = {
        {"wago-750-352", 0, "\nTrip seen as: module in slot 1 is in its safe state"},
        {"isma-4u4a-h", 0, "Measured trip time: at most "},
        {"adam-6224", 1, "slot 1 has no watchdog the test can set and put back: the module's"},
        {"brainboxes-ed-560", 1, "has no watchdog the test can set and put back: the ED-560's"},
        {"waveshare-ao8-voltage", 1, "has no watchdog the test can set and put back: the module"},
        {"waveshare-ao8-current", 1, "has no watchdog the test can set and put back: the module"},
        {"beckhoff-bk9000", 1, "the watchdog of slot 1 cannot be set: the BK9000 takes"},
    };
    for (const auto &c : cases) {
        RackUnderTest rack(true, c.profile);
        ASSERT_EQ(rack.tool({"set", "1.0", "output", "5"}).exitStatus, 0) << c.profile;
        const std::string output = rack.tool({"get", "1.0", "output"}).out;
        const std::string watchdog = rack.tool({"get", "1", "watchdog"}).out;
        rack_test::ChildResult test = rack.tool({"wdt-test", "1", "--timeout", "10"});
        EXPECT_EQ(test.exitStatus, c.status) << c.profile << test.out << test.err;
        EXPECT_THAT(c.status == 0 ? test.out : test.err, HasSubstr(c.said)) << c.profile;
        if (c.status == 0) {
            EXPECT_THAT(test.out, HasSubstr("\nRestored: Reset WDT")) << c.profile;
        }
        EXPECT_EQ(rack.tool({"get", "1.0", "output"}).out, output) << c.profile;
        EXPECT_EQ(rack.tool({"get", "1", "watchdog"}).out, watchdog) << c.profile;
    }
}

// Channels whose ranges differ are listed each with its own.
TEST(Commissioning, ScanShowsEachChannelsRangeWhereTheyDiffer) {
    TempDir home, config;
    rack_test::ServedRack served(home.path(), {"--profile", "adam-6224"});
    ASSERT_TRUE(served.running()) << served.log();
    const std::string port = served.link().substr(served.link().rfind(':') + 1);
    // The type codes of channels 1 and 2: 4-20 mA and 0-10 V.
    for (auto [address, code] : {std::pair{"201", "0x0180"}, {"202", "0x0148"}}) {
        rack_test::ChildResult set = rack_test::runProgram(
            home.path(), {MBPOLL_PATH, "-m", "tcp", "-p", port, "-a", "1", "-r", address, "-0",
                          "-1", "127.0.0.1", "--", code});
        ASSERT_EQ(set.exitStatus, 0) << set.out << set.err;
    }
    rack_test::ChildResult scan =
        rackTool(home, {config.path()}, {"scan", "--link", served.link() + ",profile=adam-6224"});
    EXPECT_EQ(scan.exitStatus, 0) << scan.err;
    EXPECT_THAT(scan.out, HasSubstr("1     AO          4         per channel      "));
    EXPECT_THAT(scan.out, HasSubstr("\n      channel 0             0 mA to 20 mA\n"
                                    "      channel 1             4 mA to 20 mA\n"
                                    "      channel 2             0 V to 10 V\n"
                                    "      channel 3             0 mA to 20 mA\n"));
    rack_test::ChildResult json = rackTool(
        home, {config.path()}, {"scan", "--json", "--link", served.link() + ",profile=adam-6224"});
    EXPECT_THAT(json.out, HasSubstr(",\"channel_ranges\":[\"0 mA to 20 mA\",\"4 mA to 20 mA\","
                                    "\"0 V to 10 V\",\"0 mA to 20 mA\"]"));
}

} // namespace

namespace {

// Over Modbus TCP unit 255 is the server itself, which every device answers:
// a scan lists the device at its own unit alone.
TEST(Commissioning, ScanOverTcpTakesNoUnit255ForADevice) {
    TempDir home, config;
    rack_test::ServedRack served(home.path(), {"--profile", "waveshare-ao8-current"});
    ASSERT_TRUE(served.running()) << served.log();
    rack_test::ChildResult scan =
        rackTool(home, {config.path()},
                 {"scan", "--link", served.link() + ",profile=waveshare-ao8-current"});
    EXPECT_EQ(scan.exitStatus, 0) << scan.err;
    EXPECT_THAT(scan.out, HasSubstr("\n1     AO current  8"));
    EXPECT_THAT(scan.out, testing::Not(HasSubstr("\n255 "))) << scan.out;
}

// A unit-ID scan where no unit answers is a failure, not an empty rack.
TEST(Commissioning, ScanOverUnitsFailsWhereNoUnitAnswers) {
    TempDir home, config;
    rack_test::ServedRack served(home.path(), {"--profile", "adam-6224", "--modules", "5"});
    ASSERT_TRUE(served.running()) << served.log();
    // The imitation answers 11 for every unit but 5: a profile that stops at 4.
    std::filesystem::create_directories(config.path() + "/trelvik/profiles");
    std::string text = rack_test::builtinProfileText("adam-6224");
    text.replace(text.find("name = \"adam-6224\""), 18, "name = \"adam-four\"");
    text.replace(text.find("last = 247"), 10, "last = 4");
    rack_test::WriteFile(config.path() + "/trelvik/profiles/adam-four.toml", text);
    rack_test::ChildResult scan =
        rackTool(home, {config.path()}, {"scan", "--link", served.link() + ",profile=adam-four"});
    EXPECT_EQ(scan.exitStatus, 1);
    EXPECT_THAT(scan.err, HasSubstr("no unit from 1 to 4 answered"));
}

// What a command moved for its own work goes back when it is refused.
TEST(Commissioning, ARefusalLeavesTheRackAsItWas) {
    RackUnderTest rack(true, "isma-4u4a-h");
    const std::string watchdog = "enable 0, timeout 0 (0.0 s), mode 0\n";
    ASSERT_EQ(rack.tool({"get", "1", "watchdog"}).out, watchdog);
    // Every output at its safe value: wdt-test moves channel 0 for the test,
    // then the module refuses the test's timeout.
    ASSERT_EQ(rack.tool({"set", "1.0", "output", "0"}).exitStatus, 0);
    rack_test::ChildResult test = rack.tool({"wdt-test", "1", "--timeout", "15"});
    EXPECT_EQ(test.exitStatus, 1);
    EXPECT_EQ(test.out, "");
    EXPECT_THAT(test.err, HasSubstr("its watchdog counts whole seconds: 15 tenths cannot be set\n"
                                    "trelvik-rack: put back slot 1 channel 0 output 0 V\n"));
    EXPECT_EQ(rack.tool({"get", "1.0", "output"}).out, "0 V\n");
    EXPECT_EQ(rack.tool({"get", "1", "watchdog"}).out, watchdog);

    rack_test::ChildResult set = rack.tool({"set", "1", "watchdog", "15"});
    EXPECT_EQ(set.exitStatus, 1);
    EXPECT_EQ(rack.tool({"get", "1", "watchdog"}).out, watchdog);

    // The power-on value takes, the safe value (the same register) cannot
    // differ from it: the power-on value goes back.
    const std::string file = rack.files() + "/apart.toml";
    rack_test::WriteFile(file, "slots = 2\n[[module]]\nslot = 1\nkind = 'AO voltage'\n"
                               "channels = 4\nrange = '0 V to 10 V'\npower_on = [1, 0, 0, 0]\n"
                               "safe = [2, 0, 0, 0]\n"
                               "watchdog = { enable = 0, timeout = 0, mode = 0 }\n");
    rack_test::ChildResult apply = rack.tool({"config", "apply", file});
    EXPECT_EQ(apply.exitStatus, 1);
    EXPECT_THAT(apply.err, HasSubstr("\ntrelvik-rack: put back slot 1 channel 0 power-on 0\n"));
    EXPECT_EQ(rack.tool({"get", "1.0", "poweron"}).out, "0 V\n");
}

struct Stop {
    int signal; // 0: the end of the input
    const char *name;
};
const Stop kStops[] = {{SIGINT, "SIGINT"}, {SIGTERM, "SIGTERM"}, {SIGHUP, "SIGHUP"}, {0, "EOF"}};

// The loop check waits at its prompt with the test point written; a
// signal or the end of the input there puts the output back, and the
// readings taken so far are kept, marked as stopped and why, never FAIL.
TEST(Commissioning, ALoopCheckStoppedAtItsPromptKeepsItsReadingsAndPutsTheOutputBack) {
    const struct {
        const char *profile, *place, *before, *putBack, *firstRow;
    } racks[] = {
        {nullptr, "2.3", "4", "slot 2 channel 3 output 4 mA", ",J,2,3,T,D,as found,0.0,0,mA,0,"},
        {"isma-4u4a-h", "1.2", "3", "slot 1 channel 2 output 3 V",
         ",J,1,2,T,D,as found,0.0,0,V,0,"},
    };
    for (const auto &r : racks) {
        RackUnderTest rack(true, r.profile);
        ASSERT_EQ(rack.tool({"set", r.place, "output", r.before}).exitStatus, 0);
        const std::string before = rack.tool({"get", r.place, "output"}).out;
        const std::string csv = rack.files() + "/l.csv", report = rack.files() + "/l.html";
        for (const Stop &stop : kStops) {
            const std::string what = rack.name() + std::string(" ") + stop.name;
            std::remove(csv.c_str());
            std::remove(report.c_str());
            std::unique_ptr<rack_test::RunningTool> check = rack.running(
                {"loopcheck", r.place, "--points", "0,50", "--tag", "T", "--description", "D",
                 "--technician", "J", "--csv", csv, "--report", report});
            ASSERT_TRUE(check->waitForOutput("reading at the instrument")) << what << check->out();
            check->type("0");
            ASSERT_TRUE(check->waitForOutput("50 % = ")) << what << check->out();
            EXPECT_NE(rack.tool({"get", r.place, "output"}).out, before) << what;
            if (stop.signal)
                check->signal(stop.signal);
            else
                check->endInput();
            const int status = check->finish();
            const std::string why = stop.signal ? std::string("interrupted (") + stop.name + ")"
                                                : std::string("no reading was given for 50 %");
            if (stop.signal) {
                EXPECT_EQ(status, 128 + stop.signal) << what;
                EXPECT_THAT(check->err(), HasSubstr(std::string("trelvik-rack: ") + stop.name +
                                                    ": put back " + r.putBack + "\n"))
                    << what;
            } else {
                EXPECT_EQ(status, 1) << what;
                EXPECT_THAT(check->out(),
                            HasSubstr("T: stopped: " + why + "; output restored to " + before))
                    << what;
            }
            EXPECT_EQ(rack.tool({"get", r.place, "output"}).out, before) << what;
            const std::string rows = rack_test::ReadFile(csv);
            EXPECT_THAT(rows, testing::StartsWith("status,")) << what;
            EXPECT_THAT(rows, HasSubstr("stopped: " + why + ",")) << what;
            EXPECT_THAT(rows, HasSubstr(std::string(r.firstRow) + "0.000,0.500,PASS\n")) << what;
            EXPECT_THAT(rows, HasSubstr(",as found,50.0,")) << what;
            EXPECT_THAT(rows, HasSubstr(",,,0.500,not read\n")) << what;
            const std::string page = rack_test::ReadFile(report);
            EXPECT_THAT(page, HasSubstr("<td>stopped: " + why + "</td>")) << what;
            EXPECT_THAT(page, HasSubstr("stopped: " + why + "</td>")) << what;
            EXPECT_THAT(page, testing::Not(HasSubstr("FAIL<"))) << what;
        }
    }
}

// Ctrl-C while wdt-test waits for the trip: the watchdog's settings and the
// outputs go back and the module is out of its safe state.
TEST(Commissioning, AWatchdogTripTestInterruptedPutsTheWatchdogBack) {
    const struct {
        const char *profile, *slot, *place, *output;
    } racks[] = {
        {nullptr, "3", "3.1", "2 V\n"},
        // Every output at its safe value: channel 0 is moved for the test.
        {"isma-4u4a-h", "1", "1.0", "0 V\n"},
    };
    for (const auto &r : racks) {
        RackUnderTest rack(true, r.profile);
        if (!r.profile) {
            ASSERT_EQ(rack.tool({"set", "3", "watchdog", "50"}).exitStatus, 0);
            ASSERT_EQ(rack.tool({"set", "3.1", "output", "2"}).exitStatus, 0);
        }
        const std::string watchdog = rack.tool({"get", r.slot, "watchdog"}).out;
        std::unique_ptr<rack_test::RunningTool> test =
            rack.running({"wdt-test", r.slot, "--timeout", "600"});
        // Armed once the module holds the test's timeout.
        bool armed = false;
        for (int look = 0; look < 3000 && !armed; ++look)
            armed = rack.tool({"get", r.slot, "watchdog"}).out.find("timeout 600 ") !=
                    std::string::npos;
        ASSERT_TRUE(armed) << rack.name() << test->err();
        test->signal(SIGINT);
        EXPECT_EQ(test->finish(), 128 + SIGINT) << rack.name() << test->err();
        EXPECT_THAT(test->err(), HasSubstr(std::string("trelvik-rack: SIGINT: put back Reset "
                                                       "WDT of slot ") +
                                           r.slot))
            << rack.name();
        EXPECT_EQ(rack.tool({"get", r.slot, "watchdog"}).out, watchdog) << rack.name();
        EXPECT_EQ(rack.tool({"get", r.place, "output"}).out, r.output) << rack.name();
        EXPECT_EQ(rack.tool({"set", r.place, "output", "1"}).exitStatus, 0) << rack.name();
    }
}

} // namespace
