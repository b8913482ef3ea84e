// loopcheck --io-list --dossier over served devices (the rack and two other
// makers' imitations), and dossier status and verify on what it wrote.
#include "running_tool.h"
#include "served_rack.h"
#include "test_support.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <memory>
#include <thread>
#include <vector>

namespace {

using rack_test::TempDir;
using testing::HasSubstr;
using testing::Not;

const char *const kHeader = "tag,description,link,channel,range,field,tolerance,points\n";

class Plant {
public:
    Plant()
        : rack_(home_.path()), isma_(home_.path(), {"--profile", "isma-4u4a-h"}),
          wave_(home_.path(), {"--profile", "waveshare-ao8-current"}),
          gone_("tcp:127.0.0.1:" + std::to_string(rack_test::unusedPort())) {}

    std::string rack() const { return rack_.link(); }
    std::string isma() const { return isma_.link() + ",profile=isma-4u4a-h"; }
    std::string wave() const { return wave_.link() + ",profile=waveshare-ao8-current"; }
    // A link of a profile holds a comma: its cell is quoted.
    static std::string cell(const std::string &link) { return "\"" + link + "\""; }
    const std::string &gone() const { return gone_; }
    std::string path(const std::string &name) const { return files_.path() + "/" + name; }
    std::string dossier(const std::string &name) const { return path("dossier/" + name); }

    rack_test::ChildResult tool(std::vector<std::string> arguments) const {
        arguments.insert(arguments.begin(), TRELVIK_RACK_PATH);
        return rack_test::runChild(home_.path(), [&] {
            setenv("XDG_CONFIG_HOME", config_.path().c_str(), 1);
            unsetenv("TRELVIK_LINK");
            unsetenv("TRELVIK_TRACE");
            return rack_test::execProgram(arguments);
        });
    }
    rack_test::ChildResult check(std::vector<std::string> extra = {}) const {
        std::vector<std::string> arguments = {
            "loopcheck",    "--io-list", path("io.csv"), "--dossier", path("dossier"),
            "--technician", "J. Smith",  "--witness",    "K. Lee",    "--instrument",
            "Meter 87 #42", "--link",    rack()};
        arguments.insert(arguments.end(), extra.begin(), extra.end());
        return tool(arguments);
    }
    // A run taking its readings at the prompt, the crew named.
    std::unique_ptr<rack_test::RunningTool> promptedRun() const {
        return std::make_unique<rack_test::RunningTool>(
            home_.path(), config_.path(),
            std::vector<std::string>{TRELVIK_RACK_PATH, "loopcheck", "--io-list", path("io.csv"),
                                     "--dossier", path("dossier"), "--technician", "J", "--witness",
                                     "K", "--instrument", "M", "--link", rack()});
    }
    std::string output(const std::string &link, const std::string &place) const {
        return tool({"get", place, "output", "--link", link}).out;
    }

private:
    TempDir home_, config_, files_;
    rack_test::ServedRack rack_, isma_, wave_;
    std::string gone_;
};

std::string withReadings(const Plant &plant, const std::string &rows) {
    rack_test::WriteFile(plant.path("readings.csv"), "tag,point,as found,as left\n" + rows);
    return plant.path("readings.csv");
}

// The planted faults: a reading out of tolerance, a device that is not
// there; a 4-20 mA loop with a field range, as found off and as left right.
std::string plantList(const Plant &plant) {
    return std::string(kHeader) + "AO-101,valve travel,,2.3,4..20,0..100 %,,0;50;100\n" +
           "AO-102,fan speed,," + "1.0,,,1,0;100\n" + "AO-201,damper," + Plant::cell(plant.isma()) +
           ",1.2,,,,0;100\n" + "AO-202,heater," + Plant::cell(plant.isma()) + ",1.3,,,,0;100\n" +
           "AO-301,pump," + Plant::cell(plant.wave()) + ",1.0,4..20,,,0;100\n" + "AO-302,mixer," +
           Plant::cell(plant.wave()) + ",1.1,,,,0;100\n" + "AO-401,absent," + plant.gone() +
           ",1.0,,,,\n";
}

const char *const kFirstReadings = "AO-101,0,4.01,\n"
                                   "AO-101,50,12.2,12.01\n"
                                   "AO-101,100,20,\n"
                                   "AO-102,0,-10,\n"
                                   "AO-102,100,10.5,\n"
                                   "AO-201,0,0,\n"
                                   "AO-201,100,10,\n"
                                   "AO-301,0,4,\n"
                                   "AO-301,100,20.02,\n";
const char *const kSecondReadings = "AO-202,0,0.01,\nAO-202,100,10,\n"
                                    "AO-302,0,0,\nAO-302,100,20,\n";

TEST(Dossier, APlantsListOverThreeDevicesThenTheRestThenVerified) {
    Plant plant;
    rack_test::WriteFile(plant.path("io.csv"), plantList(plant));
    const std::string rackBefore = plant.output(plant.rack(), "2.3");
    const std::string ismaBefore = plant.output(plant.isma(), "1.2");

    // As-left readings for one point only: the whole as-left round is asked.
    // The four links are checked side by side, each by a process of its own.
    rack_test::ChildResult first = plant.check(
        {"--readings", withReadings(plant, kFirstReadings), "--calibrated-until", "2999-12-31"});
    EXPECT_EQ(first.exitStatus, 1) << first.err;
    EXPECT_THAT(first.out, HasSubstr("AO-102: fail (100 % as found is off by 2.500 % of span"));
    EXPECT_THAT(first.out, HasSubstr("AO-201: pass"));
    EXPECT_THAT(first.out, HasSubstr("AO-301: pass"));
    EXPECT_THAT(first.out, HasSubstr("AO-202: pending"));
    EXPECT_THAT(first.out, HasSubstr("AO-401: not checked (unreachable: "));
    EXPECT_THAT(first.out, HasSubstr("AO-101: not checked (stopped: no reading was given for "
                                     "0 % as left)"));
    EXPECT_THAT(first.out, HasSubstr("5 of 7 done: 2 passed, 1 failed, 2 not checked"));
    EXPECT_EQ(plant.output(plant.rack(), "2.3"), rackBefore);
    EXPECT_EQ(plant.output(plant.isma(), "1.2"), ismaBefore);
    rack_test::ChildResult chained = plant.tool({"dossier", "verify", plant.path("dossier")});
    EXPECT_EQ(chained.exitStatus, 0) << chained.out;
    EXPECT_THAT(chained.out, HasSubstr("10 record files match the manifest"));

    const std::string record = rack_test::ReadFile(plant.dossier("AO-101.json"));
    EXPECT_THAT(record, HasSubstr("\"loop range\": {\"low\": 4, \"high\": 20}"));
    EXPECT_THAT(record, HasSubstr("{\"percent\": 50, \"expected\": 12, \"field\": 50, "
                                  "\"as found\": 12.2, \"as found error\": 1.250"));
    EXPECT_THAT(record, HasSubstr("\"instrument\": \"Meter 87 #42\""));
    EXPECT_THAT(record, HasSubstr("\"witness\": \"K. Lee\""));
    EXPECT_THAT(record, HasSubstr("\"output\": \"restored to"));
    EXPECT_THAT(rack_test::ReadFile(plant.dossier("AO-301.json")),
                HasSubstr("\"kind\": \"AO current\""));
    const std::string punch = rack_test::ReadFile(plant.dossier("punch-list.csv"));
    EXPECT_THAT(punch, HasSubstr("AO-102,fan speed,fail,"));
    EXPECT_THAT(punch, HasSubstr("AO-401,absent,not checked,unreachable: "));
    EXPECT_THAT(punch, Not(HasSubstr("AO-201")));
    EXPECT_THAT(punch, Not(HasSubstr("AO-202")));

    rack_test::ChildResult status =
        plant.tool({"dossier", "status", plant.path("dossier"), "--json"});
    EXPECT_EQ(status.exitStatus, 0) << status.err;
    EXPECT_THAT(status.out, HasSubstr("{\"tag\": \"AO-202\", \"verdict\": \"pending\""));
    EXPECT_THAT(status.out, HasSubstr("{\"tag\": \"AO-401\", \"verdict\": \"not checked\""));
    EXPECT_THAT(status.out, HasSubstr("\"totals\": {\"pass\": 2, \"fail\": 1, \"not checked\": 2, "
                                      "\"pending\": 2}"));

    // The second run checks only what has no record, and rewrites none.
    rack_test::ChildResult second =
        plant.check({"--readings", withReadings(plant, kSecondReadings)});
    EXPECT_THAT(second.out, HasSubstr("AO-202: pass"));
    EXPECT_THAT(second.out, HasSubstr("AO-302: pass"));
    EXPECT_THAT(second.out, Not(HasSubstr("AO-102")));
    EXPECT_THAT(second.out, Not(HasSubstr("AO-401")));
    EXPECT_EQ(rack_test::ReadFile(plant.dossier("AO-101.json")), record);
    status = plant.tool({"dossier", "status", plant.path("dossier")});
    EXPECT_THAT(status.out, HasSubstr("7 tags: 4 pass, 1 fail, 2 not checked, 0 pending"));

    // --redo keeps the earlier record beside the new one.
    rack_test::ChildResult redo =
        plant.check({"--readings",
                     withReadings(plant, "AO-102,0,-10,\nAO-102,100,10.05,\n"
                                         "AO-102,50,0,\nAO-109,0,1,\n"),
                     "--redo", "AO-102"});
    EXPECT_THAT(redo.out, HasSubstr("AO-102: pass"));
    EXPECT_THAT(redo.err, HasSubstr("readings.csv gives AO-102 at 50 %, not one of its points"));
    EXPECT_THAT(redo.err, HasSubstr("readings.csv gives AO-109, which the I/O list has not"));
    EXPECT_THAT(rack_test::ReadFile(plant.dossier("AO-102.json")),
                HasSubstr("\"verdict\": \"fail\""));
    EXPECT_THAT(rack_test::ReadFile(plant.dossier("AO-102+2.json")),
                HasSubstr("\"supersedes\": \"AO-102\""));
    EXPECT_THAT(rack_test::ReadFile(plant.dossier("punch-list.csv")), Not(HasSubstr("AO-102")));

    rack_test::ChildResult verified = plant.tool({"dossier", "verify", plant.path("dossier")});
    EXPECT_EQ(verified.exitStatus, 0) << verified.out;
    EXPECT_THAT(verified.out, HasSubstr("16 record files match the manifest"));

    // One byte changed, one record removed, one added.
    std::string page = rack_test::ReadFile(plant.dossier("AO-201.html"));
    page[page.find("pass")] = 'P';
    rack_test::WriteFile(plant.dossier("AO-201.html"), page);
    std::filesystem::remove(plant.dossier("AO-302.json"));
    rack_test::WriteFile(plant.dossier("AO-999.json"), "{}\n");
    verified = plant.tool({"dossier", "verify", plant.path("dossier")});
    EXPECT_EQ(verified.exitStatus, 1);
    EXPECT_EQ(verified.out, "changed: AO-201.html\nremoved: AO-302.json\nadded: AO-999.json\n");
}

// Records taken from the end with their manifest lines leave a chain that
// still holds: the last link, printed in the index, shows it.
TEST(Dossier, TheIndexKeepsTheManifestsLastLink) {
    Plant plant;
    rack_test::WriteFile(plant.path("io.csv"),
                         std::string(kHeader) + "AO-1,d,,1.0,,,,0\nAO-2,d,,1.1,,,,0\n");
    ASSERT_EQ(
        plant.check({"--readings", withReadings(plant, "AO-1,0,-10,\nAO-2,0,-10,\n")}).exitStatus,
        0);
    const auto lastLink = [&](const std::string &said) {
        const std::string marker = "its last link is ";
        const size_t at = said.find(marker);
        return at == std::string::npos ? std::string() : said.substr(at + marker.size(), 64);
    };
    rack_test::ChildResult verified = plant.tool({"dossier", "verify", plant.path("dossier")});
    EXPECT_THAT(verified.out, HasSubstr("4 record files match the manifest"));
    const std::string whole = lastLink(verified.out);
    ASSERT_EQ(whole.size(), 64u) << verified.out;
    EXPECT_THAT(
        rack_test::ReadFile(plant.dossier("index.html")),
        HasSubstr("<td>4 record files, last link <code class=\"link\">" + whole + "</code></td>"));

    std::string manifest = rack_test::ReadFile(plant.dossier("manifest.sha256"));
    for (int line = 0; line < 2; ++line)
        manifest.erase(manifest.rfind('\n', manifest.size() - 2) + 1);
    rack_test::WriteFile(plant.dossier("manifest.sha256"), manifest);
    std::filesystem::remove(plant.dossier("AO-2.json"));
    std::filesystem::remove(plant.dossier("AO-2.html"));
    verified = plant.tool({"dossier", "verify", plant.path("dossier")});
    EXPECT_EQ(verified.exitStatus, 0) << verified.out;
    EXPECT_THAT(verified.out, HasSubstr("2 record files match the manifest"));
    EXPECT_NE(lastLink(verified.out), whole);

    // A folder no run checked into is no dossier.
    std::filesystem::create_directories(plant.path("empty"));
    for (const char *what : {"verify", "status"}) {
        rack_test::ChildResult none = plant.tool({"dossier", what, plant.path("empty")});
        EXPECT_EQ(none.exitStatus, 1) << what;
        EXPECT_THAT(none.err, HasSubstr(plant.path("empty") + " holds no dossier: it has no "
                                                              "io-list.csv"));
    }
}

// A run cut short between a record's files and its manifest lines (a power
// cut) leaves files in no record: the next run keeps them aside and checks
// the tag again, and the dossier verifies.
TEST(Dossier, FilesInNoRecordAreKeptAsideAndTheTagCheckedAgain) {
    Plant plant;
    rack_test::WriteFile(plant.path("io.csv"),
                         std::string(kHeader) + "AO-1,d,,1.0,,,,0\nAO-2,d,,1.1,,,,0\n");
    const std::string readings = withReadings(plant, "AO-1,0,-10,\nAO-2,0,-10,\n");
    ASSERT_EQ(plant.check({"--readings", readings}).exitStatus, 0);
    const std::string cut = rack_test::ReadFile(plant.dossier("AO-2.json"));
    std::string manifest = rack_test::ReadFile(plant.dossier("manifest.sha256"));
    rack_test::WriteFile(plant.dossier("manifest.sha256"),
                         manifest.substr(0, manifest.find("AO-1.html\n") + 10));

    rack_test::ChildResult again = plant.check({"--readings", readings});
    EXPECT_EQ(again.exitStatus, 0) << again.err;
    EXPECT_THAT(again.out, HasSubstr("AO-2: pass"));
    EXPECT_THAT(again.err, HasSubstr("AO-2.json was in the folder but in no record of the "
                                     "manifest: kept as AO-2.json.unlisted"));
    EXPECT_EQ(rack_test::ReadFile(plant.dossier("AO-2.json.unlisted")), cut);
    rack_test::ChildResult verified = plant.tool({"dossier", "verify", plant.path("dossier")});
    EXPECT_EQ(verified.exitStatus, 0) << verified.out;
    EXPECT_THAT(verified.out, HasSubstr("kept aside, in no record: AO-2.json.unlisted\n"));
    EXPECT_THAT(verified.out, HasSubstr("4 record files match the manifest"));
}

TEST(Dossier, RefusedBeforeAnythingIsWritten) {
    Plant plant;
    rack_test::WriteFile(plant.path("io.csv"), plantList(plant));
    ASSERT_EQ(plant.tool({"set", "2.3", "output", "7", "--link", plant.rack()}).exitStatus, 0);
    const std::string readings = withReadings(plant, kFirstReadings);

    rack_test::ChildResult expired =
        plant.check({"--readings", readings, "--calibrated-until", "2020-01-01"});
    EXPECT_EQ(expired.exitStatus, 1);
    EXPECT_THAT(expired.err, HasSubstr("the instrument's calibration ran out on 2020-01-01"));
    EXPECT_EQ(plant.check({"--readings", readings, "--calibrated-until", "2027-02-30"}).exitStatus,
              2);

    rack_test::WriteFile(plant.path("io.csv"),
                         std::string(kHeader) + "AO-1,d,,2.3,,,,\nAO-2,d,,2,,,,\n");
    rack_test::ChildResult malformed = plant.check({"--readings", readings});
    EXPECT_EQ(malformed.exitStatus, 2);
    EXPECT_THAT(malformed.err, HasSubstr("io.csv:3: not SLOT.CHANNEL: 2"));
    EXPECT_FALSE(std::filesystem::exists(plant.path("dossier")));
    EXPECT_EQ(plant.output(plant.rack(), "2.3"), "7 mA\n");
}

// At the prompt the tag and the expected value are named in field units and
// in the channel's; the end of the input there stops the run, the output
// put back and the tag not checked.
TEST(Dossier, ReadingsAtThePrompt) {
    Plant plant;
    rack_test::WriteFile(plant.path("io.csv"),
                         std::string(kHeader) + "AO-101,valve travel,,2.3,4..20,0..100 %,,0;50\n" +
                             "AO-102,fan,,1.0,,,,0\n");
    TempDir home, config;
    rack_test::RunningTool check(home.path(), config.path(),
                                 {TRELVIK_RACK_PATH, "loopcheck", "--io-list", plant.path("io.csv"),
                                  "--dossier", plant.path("dossier"), "--link", plant.rack()});
    for (const char *name : {"Technician's name: ", "Witness's name: ", "Test instrument"}) {
        ASSERT_TRUE(check.waitForOutput(name)) << check.out();
        check.type("someone");
    }
    ASSERT_TRUE(check.waitForOutput("AO-101 valve travel: 0 % = 4.000 mA; reading? "));
    check.type("4.01");
    ASSERT_TRUE(check.waitForOutput("AO-101 valve travel: 50 % = 12.000 mA; reading? "));
    EXPECT_EQ(plant.output(plant.rack(), "2.3"), "12 mA\n");
    check.type("12");
    ASSERT_TRUE(check.waitForOutput("an as-left round? [y/N] "));
    check.type("n");
    ASSERT_TRUE(check.waitForOutput("AO-102 fan: 0 % = -10.000 V; reading? "));
    check.endInput();
    EXPECT_EQ(check.finish(), 1);
    EXPECT_THAT(check.out(), HasSubstr("AO-101: pass"));
    EXPECT_THAT(check.out(), HasSubstr("AO-102: not checked (stopped: no reading was given"));
    EXPECT_EQ(plant.output(plant.rack(), "1.0"), "0 V\n");
    EXPECT_THAT(rack_test::ReadFile(plant.dossier("AO-101.json")),
                HasSubstr("\"technician\": \"someone\""));
}

// A run waiting at its prompt holds the folder: a second run into it is
// refused at once, and the first goes on.
TEST(Dossier, ASecondRunIntoTheFolderIsRefusedWhileTheFirstGoesOn) {
    Plant plant;
    rack_test::WriteFile(plant.path("io.csv"), std::string(kHeader) + "AO-101,fan,,1.0,,,,0\n");
    std::unique_ptr<rack_test::RunningTool> run = plant.promptedRun();
    rack_test::RunningTool &first = *run;
    ASSERT_TRUE(first.waitForOutput("AO-101 fan: 0 % = -10.000 V; reading? "));
    rack_test::ChildResult second =
        plant.check({"--readings", withReadings(plant, "AO-101,0,-10,\n")});
    EXPECT_EQ(second.exitStatus, 1);
    EXPECT_THAT(second.err, HasSubstr("another run is checking into " + plant.path("dossier") +
                                      ": let it end, or check into another folder"));
    first.type("-10");
    ASSERT_TRUE(first.waitForOutput("an as-left round? [y/N] "));
    first.type("");
    EXPECT_EQ(first.finish(), 0) << first.err();
    EXPECT_THAT(first.out(), HasSubstr("AO-101: pass"));
}

// While the technician reads the meter, an armed watchdog is refreshed: it
// does not trip the module to its safe state under the test point.
TEST(Dossier, AnArmedWatchdogIsRefreshedWhileThePromptWaits) {
    Plant plant;
    rack_test::WriteFile(plant.path("io.csv"), std::string(kHeader) + "AO-101,fan,,1.0,,,,100\n");
    ASSERT_EQ(plant.tool({"set", "1", "watchdog", "30", "--link", plant.rack()}).exitStatus, 0);
    std::unique_ptr<rack_test::RunningTool> run = plant.promptedRun();
    ASSERT_TRUE(run->waitForOutput("AO-101 fan: 100 % = 10.000 V; reading? "));
    // Two refreshes after the point's write: a third of its timeout apart.
    const auto refreshes = [&] {
        const std::string log = plant.tool({"log"}).out;
        const size_t written = log.rfind("qel_WriteAO(handle=1 slot=1 channel=0 total=4 value=10)");
        size_t count = 0;
        for (size_t at = log.find("qel_RefreshModuleWDT", written); at != std::string::npos;
             at = log.find("qel_RefreshModuleWDT", at + 1))
            ++count;
        return written == std::string::npos ? 0 : count;
    };
    for (int look = 0; look < 600 && refreshes() < 2; ++look)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_GE(refreshes(), 2u);
    EXPECT_EQ(plant.output(plant.rack(), "1.0"), "10 V\n");
    run->type("10");
    ASSERT_TRUE(run->waitForOutput("an as-left round? [y/N] "));
    run->type("");
    EXPECT_EQ(run->finish(), 0) << run->err();
    EXPECT_THAT(run->out(), HasSubstr("AO-101: pass"));
}

// A signal at the prompt puts the output back and leaves the tag pending;
// what was done stands in the index.
TEST(Dossier, ASignalAtThePromptLeavesTheTagPending) {
    Plant plant;
    rack_test::WriteFile(plant.path("io.csv"),
                         std::string(kHeader) + "AO-101,fan,,1.0,,,,0\nAO-102,pump,,1.1,,,,0\n");
    ASSERT_EQ(plant.tool({"set", "1.1", "output", "2.5", "--link", plant.rack()}).exitStatus, 0);
    std::unique_ptr<rack_test::RunningTool> run = plant.promptedRun();
    rack_test::RunningTool &check = *run;
    ASSERT_TRUE(check.waitForOutput("AO-101 fan: 0 % = -10.000 V; reading? "));
    check.type("-10");
    ASSERT_TRUE(check.waitForOutput("an as-left round? [y/N] "));
    check.type("");
    ASSERT_TRUE(check.waitForOutput("AO-102 pump: 0 % = -10.000 V; reading? "));
    check.signal(SIGINT);
    EXPECT_EQ(check.finish(), 128 + SIGINT);
    EXPECT_THAT(check.err(), HasSubstr("put back slot 1 channel 1 output 2.5 V"));
    EXPECT_EQ(plant.output(plant.rack(), "1.1"), "2.5 V\n");
    const std::string index = rack_test::ReadFile(plant.dossier("index.html"));
    EXPECT_THAT(index, HasSubstr("<td>AO-101</td><td>fan</td><td class=\"pass\">pass</td>"));
    EXPECT_THAT(index, HasSubstr("<td>AO-102</td><td>pump</td><td class=\"pending\">pending</td>"));
}

// One tag on every shipped profile's imitation, the eight links side by
// side: each passes, its output put back, and what its device does not keep
// stands in its record as an error, not as a value.
TEST(Dossier, OneTagOnEveryShippedProfile) {
    const struct {
        const char *profile, *low, *high, *error;
    } devices[] = {
        {"trelvik", "-10", "10", nullptr},
        {"wago-750-352", "0", "10",
         "power-on value not read: the coupler keeps no power-on or safe value"},
        {"adam-6224", "0", "20", "watchdog settings not read: the module's communication"},
        {"isma-4u4a-h", "0", "10", nullptr},
        {"waveshare-ao8-voltage", "0", "10", "watchdog settings not read: the module has no"},
        {"waveshare-ao8-current", "0", "20", "safe value not read: the module keeps no"},
        {"brainboxes-ed-560", "0", "10", "watchdog settings not read: the ED-560's"},
        {"beckhoff-bk9000", "0", "10", "power-on value not read: the terminals keep their"},
    };
    Plant plant;
    TempDir home;
    std::vector<std::unique_ptr<rack_test::ServedRack>> served;
    std::vector<std::string> links;
    std::string list = kHeader, readings;
    for (const auto &device : devices) {
        served.push_back(std::make_unique<rack_test::ServedRack>(
            home.path(), std::vector<std::string>{"--profile", device.profile}));
        links.push_back(served.back()->link() + ",profile=" + device.profile);
        const std::string tag = std::string("AO-") + device.profile;
        list += tag + ",d," + Plant::cell(links.back()) + ",1.0,,,,0;100\n";
        readings += tag + ",0," + device.low + ",\n" + tag + ",100," + device.high + ",\n";
    }
    std::vector<std::string> before;
    for (const std::string &link : links)
        before.push_back(plant.output(link, "1.0"));
    rack_test::WriteFile(plant.path("io.csv"), list);

    rack_test::ChildResult run = plant.check({"--readings", withReadings(plant, readings)});
    EXPECT_EQ(run.exitStatus, 0) << run.out << run.err;
    EXPECT_THAT(run.out, HasSubstr("8 of 8 done: 8 passed, 0 failed, 0 not checked, 0 left"));
    for (size_t i = 0; i < links.size(); ++i) {
        const std::string record =
            rack_test::ReadFile(plant.dossier(std::string("AO-") + devices[i].profile + ".json"));
        EXPECT_THAT(record, HasSubstr("\"verdict\": \"pass\"")) << devices[i].profile;
        if (devices[i].error)
            EXPECT_THAT(record, HasSubstr(devices[i].error)) << devices[i].profile;
        else
            EXPECT_THAT(record, HasSubstr("\"errors\": []")) << devices[i].profile;
        EXPECT_EQ(plant.output(links[i], "1.0"), before[i]) << devices[i].profile;
    }
    rack_test::ChildResult verified = plant.tool({"dossier", "verify", plant.path("dossier")});
    EXPECT_EQ(verified.exitStatus, 0) << verified.out;
    EXPECT_THAT(verified.out, HasSubstr("16 record files match the manifest"));
}

// Two texts for one device are one bus: their tags are checked one link at
// a time, beside the other bus, never two connections at once.
TEST(Dossier, TwoTextsForOneDeviceAreCheckedOneAtATime) {
    Plant plant;
    TempDir home;
    rack_test::ServedRack device(home.path(), {"--profile", "isma-4u4a-h"});
    std::string list = std::string(kHeader) + "AO-900,d,,1.0,,,,0\n", readings = "AO-900,0,-10,\n";
    const std::string link = device.link() + ",profile=isma-4u4a-h",
                      texts[] = {link, link + ",timeout=900"};
    for (int i = 0; i < 40; ++i) {
        const std::string tag = "AO-" + std::to_string(100 + i);
        list +=
            tag + ",d," + Plant::cell(texts[i % 2]) + ",1." + std::to_string(i % 4) + ",,,,0;100\n";
        readings += tag + ",0,0,\n" + tag + ",100,10,\n";
    }
    rack_test::WriteFile(plant.path("io.csv"), list);
    rack_test::ChildResult run = plant.check({"--readings", withReadings(plant, readings)});
    EXPECT_EQ(run.exitStatus, 0) << run.err;
    EXPECT_THAT(run.out, HasSubstr("41 of 41 done: 41 passed"));
    EXPECT_THAT(device.log(), HasSubstr("(1 open)"));
    EXPECT_THAT(device.log(), Not(HasSubstr("(2 open)")));
}

// More buses than are checked at once: each waits its turn, none is left.
TEST(Dossier, MoreBusesThanAreCheckedAtOnce) {
    Plant plant;
    std::string list = kHeader, readings;
    for (int i = 0; i < 20; ++i) {
        const std::string tag = "AO-" + std::to_string(100 + i);
        list += tag + ",d,tcp:127.0.0.1:" + std::to_string(rack_test::unusedPort()) + ",1.0,,,,0\n";
        readings += tag + ",0,0,\n";
    }
    rack_test::WriteFile(plant.path("io.csv"), list);
    rack_test::ChildResult run = plant.check({"--readings", withReadings(plant, readings)});
    EXPECT_EQ(run.exitStatus, 1) << run.err;
    EXPECT_THAT(run.out, HasSubstr("20 of 20 done: 0 passed, 0 failed, 20 not checked"));
}

// A signal to the run alone reaches the processes checking its links: each
// puts its output back, the tags not done stay pending, and what was
// recorded still verifies.
TEST(Dossier, ASignalToTheRunReachesTheCheckOfEveryLink) {
    Plant plant;
    // Enough tags that no link is done when every link has its first record.
    std::string list = kHeader, readings;
    const std::pair<const char *, std::string> links[] = {
        {"1.0", ""}, {"1.1", Plant::cell(plant.isma())}, {"1.2", Plant::cell(plant.wave())}};
    for (int number = 0; number < 3; ++number)
        for (int i = 0; i < 500; ++i) {
            const std::string tag = "AO-" + std::to_string((number + 1) * 1000 + i);
            list += tag + ",d," + links[number].second + "," + links[number].first + ",,,,0;100\n";
            readings += tag + ",0,0,\n" + tag + ",100,1,\n";
        }
    rack_test::WriteFile(plant.path("io.csv"), list);
    TempDir home, config;
    rack_test::RunningTool check(home.path(), config.path(),
                                 {TRELVIK_RACK_PATH, "loopcheck", "--io-list", plant.path("io.csv"),
                                  "--dossier", plant.path("dossier"), "--readings",
                                  withReadings(plant, readings), "--technician", "J", "--witness",
                                  "K", "--instrument", "M", "--link", plant.rack()});
    // Each link's first record: its process notes signals by then.
    for (const char *first : {"AO-1000: ", "AO-2000: ", "AO-3000: "})
        ASSERT_TRUE(check.waitForOutput(first)) << check.err();
    check.signal(SIGTERM);
    EXPECT_EQ(check.finish(), 128 + SIGTERM);
    for (const char *place : {"slot 1 channel 0", "slot 1 channel 1", "slot 1 channel 2"})
        EXPECT_THAT(check.err(), HasSubstr("SIGTERM: put back " + std::string(place)));
    rack_test::ChildResult status = plant.tool({"dossier", "status", plant.path("dossier")});
    EXPECT_THAT(status.out, Not(HasSubstr(" 0 pending")));
    rack_test::ChildResult verified = plant.tool({"dossier", "verify", plant.path("dossier")});
    EXPECT_EQ(verified.exitStatus, 0) << verified.out;
    EXPECT_THAT(rack_test::ReadFile(plant.dossier("index.html")), HasSubstr(">pending</td>"));
}

} // namespace
