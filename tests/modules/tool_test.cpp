// trelvik-rack: what it prints, what it changes, and its exit status.
#include "rack_memory.h"
#include "state_file.h"
#include "test_support.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace {

using rack_test::runProgram;
using rack_test::TempDir;
using testing::HasSubstr;

TEST(TrelvikRackTool, ExitStatusAndUsage) {
    struct Case {
        std::vector<std::string> arguments;
        int status;
        const char *out; // part of stdout ("" for none expected)
        const char *err; // part of stderr
    };
    const Case cases[] = {
        {{"--help"}, 0, "usage: trelvik-rack show [--link LINK] | reset [--link LINK]", ""},
        {{"show"}, 0, "no file yet: factory settings", ""},
        {{}, 2, "", "usage: trelvik-rack"},
        {{"bogus"}, 2, "", "usage: trelvik-rack"},
        {{"show", "extra"}, 2, "", "usage: trelvik-rack"},
        {{"--reset"}, 2, "", "usage: trelvik-rack"},
        {{"show", "--link"}, 2, "", "usage: trelvik-rack"},
        {{"reset", "--link", "COM1:"}, 2, "", "not a link: COM1:"},
        {{"show", "--link", "tcp:host:0"}, 2, "", "not a link"},
        {{"serve", "--listen"}, 2, "", "usage: trelvik-rack"},
        {{"serve", "--listen", "127.0.0.1"}, 2, "", "not an address to listen on"},
        {{"serve", "--rtu", "/dev/x,9600,Q"}, 2, "", "not a serial device"},
        {{"serve", "--bogus", "x"}, 2, "", "usage: trelvik-rack"},
    };
    TempDir home;
    for (const Case &c : cases) {
        std::vector<std::string> argv = {TRELVIK_RACK_PATH};
        argv.insert(argv.end(), c.arguments.begin(), c.arguments.end());
        rack_test::ChildResult result = runProgram(home.path(), argv);
        std::string what = argv.size() > 1 ? argv[1] : "(no argument)";
        EXPECT_EQ(result.exitStatus, c.status) << what;
        EXPECT_THAT(result.out, HasSubstr(c.out)) << what;
        EXPECT_THAT(result.err, HasSubstr(c.err)) << what;
        if (c.status == 2) {
            EXPECT_EQ(result.out, "") << what;
        }
    }
}

TEST(TrelvikRackTool, ShowsStoredSettingsAndResetRestoresTheFactory) {
    TempDir home;
    const rack::Layout &layout = rack::defaultLayout();
    rack::RackMemory memory = rack::factoryMemory(layout);
    memory[2].channels[7] = {12.5f, 3.25f};
    memory[1].watchdog = {1, 50, 0};
    rack::StateFile file(home.stateFile());
    ASSERT_TRUE(file.save(memory, layout));

    rack_test::ChildResult shown = runProgram(home.path(), {TRELVIK_RACK_PATH, "show"});
    EXPECT_EQ(shown.exitStatus, 0);
    EXPECT_THAT(shown.out, HasSubstr(home.stateFile()));
    EXPECT_THAT(shown.out, HasSubstr("-10 to +10 V"));
    EXPECT_THAT(shown.out, HasSubstr("1, 50, 0"));
    EXPECT_THAT(shown.out, HasSubstr("2     7           12.5000     3.2500"));

    ASSERT_EQ(runProgram(home.path(), {TRELVIK_RACK_PATH, "reset"}).exitStatus, 0);
    rack::StateFile::Contents contents = file.read(layout);
    EXPECT_EQ(contents.status, rack::StateFile::Status::Loaded);
    EXPECT_EQ(contents.memory, rack::factoryMemory(layout));
}

TEST(TrelvikRackTool, ShowReportsAMalformedFileAndLeavesItInPlace) {
    TempDir home;
    rack_test::writeFile(home.stateFile(), "garbage\n");
    rack_test::ChildResult shown = runProgram(home.path(), {TRELVIK_RACK_PATH, "show"});
    EXPECT_EQ(shown.exitStatus, 1);
    EXPECT_THAT(shown.out, HasSubstr("malformed"));
    EXPECT_EQ(rack_test::readFile(home.stateFile()), "garbage\n");
}

TEST(TrelvikRackTool, ResetFailsWhenTheMemoryCannotBeWritten) {
    TempDir home;
    rack_test::writeFile(home.path() + "/blocked", "");
    rack_test::ChildResult reset =
        runProgram(home.path() + "/blocked", {TRELVIK_RACK_PATH, "reset"});
    EXPECT_EQ(reset.exitStatus, 1);
    EXPECT_THAT(reset.err, HasSubstr("cannot write"));
}

} // namespace
