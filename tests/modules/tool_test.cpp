// trelvik-rack: what it prints, what it changes, and its exit status.
#include "rack_memory.h"
#include "served_rack.h"
#include "state_file.h"
#include "test_support.h"
#include "trace_printer.h"
#include "trace_entry.h"
#include "trace_log.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

using rack_test::runProgram;
using rack_test::TempDir;
using testing::HasSubstr;

TEST(TrelvikRackTool, ExitStatusAndUsage) {
    struct Case {
        std::vector<std::string> arguments;
        int status;
        const char *out; // part of stdout; a refusal prints nothing there
        const char *err; // part of stderr; a success prints nothing there
    };
    const Case cases[] = {
        {{"--help"}, 0, "usage: trelvik-rack show [--link LINK]\n       trelvik-rack reset", ""},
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
        {{"log", "--csv", "--csv"}, 2, "", "usage: trelvik-rack"},
        {{"log", "--tail"}, 2, "", "usage: trelvik-rack"},
        {{"log"}, 0, "", ""},
        {{"watch"}, 1, "", "trelvik-rack: watch needs a terminal: standard "},
        {{"watch", "--link", "COM1:"}, 2, "", "not a link: COM1:"},
    };
    TempDir home;
    for (const Case &c : cases) {
        std::vector<std::string> argv = {TRELVIK_RACK_PATH};
        argv.insert(argv.end(), c.arguments.begin(), c.arguments.end());
        rack_test::ChildResult result = runProgram(home.path(), argv);
        std::string what = argv.size() > 1 ? argv[1] : "(no argument)";
        EXPECT_EQ(result.exitStatus, c.status) << what;
        if (c.status == 0) {
            EXPECT_THAT(result.out, HasSubstr(c.out)) << what;
            EXPECT_EQ(result.err, "") << what;
        } else {
            EXPECT_EQ(result.out, "") << what;
            EXPECT_THAT(result.err, HasSubstr(c.err)) << what;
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
    rack_test::WriteFile(home.stateFile(), "garbage\n");
    rack_test::ChildResult shown = runProgram(home.path(), {TRELVIK_RACK_PATH, "show"});
    EXPECT_EQ(shown.exitStatus, 1);
    EXPECT_THAT(shown.out, HasSubstr("malformed"));
    EXPECT_EQ(rack_test::ReadFile(home.stateFile()), "garbage\n");
}

TEST(TrelvikRackTool, ResetFailsWhenTheMemoryCannotBeWritten) {
    TempDir home;
    rack_test::WriteFile(home.path() + "/blocked", "");
    rack_test::ChildResult reset =
        runProgram(home.path() + "/blocked", {TRELVIK_RACK_PATH, "reset"});
    EXPECT_EQ(reset.exitStatus, 1);
    EXPECT_THAT(reset.err, HasSubstr("cannot write"));
}

} // namespace

namespace {

rack::TraceEntry entry(std::string function, std::string arguments, std::string result,
                       std::string value, std::string unit, std::string reason) {
    return {"2026-12-24 10:42:07.123",
            "42",
            "builtin",
            std::move(function),
            std::move(arguments),
            std::move(result),
            std::move(value),
            std::move(unit),
            std::move(reason),
            {}};
}

TEST(TrelvikRackTool, LogPrintsTheTraceOlderFileFirstAsLinesOrCsv) {
    TempDir home;
    rack::TraceLog trace(home.path() + "/trelvik/trace.log");
    rack_test::WriteFile(trace.olderPath(), rack::formatTraceLine(entry(
                                                "uart_Open", "connection=\"\"", "1", "", "", "")));
    rack_test::WriteFile(
        trace.path(),
        rack::formatTraceLine(entry("qel_WriteAO", "handle=1 slot=1 channel=0 total=4 value=12.5",
                                    "FALSE", "12.5", "V", "12.5 V is outside -10 V to +10 V")) +
            rack::formatTraceLine(
                entry("qel_ReadAO", "handle=1 slot=1 channel=0 total=4", "TRUE", "2.5", "V", "")) +
            "a line cut sh");

    rack_test::ChildResult lines = runProgram(home.path(), {TRELVIK_RACK_PATH, "log"});
    EXPECT_EQ(lines.exitStatus, 0);
    EXPECT_EQ(lines.out, "2026-12-24 10:42:07.123 [42] builtin uart_Open(connection=\"\") = 1\n"
                         "2026-12-24 10:42:07.123 [42] builtin qel_WriteAO(handle=1 slot=1 "
                         "channel=0 total=4 value=12.5) = FALSE: 12.5 V is outside -10 V to +10 V\n"
                         "2026-12-24 10:42:07.123 [42] builtin qel_ReadAO(handle=1 slot=1 "
                         "channel=0 total=4) = TRUE, 2.5 V\n");
    EXPECT_EQ(lines.err, "trelvik-rack: 1 torn line skipped\n");

    rack_test::ChildResult csv = runProgram(home.path(), {TRELVIK_RACK_PATH, "log", "--csv"});
    EXPECT_EQ(csv.exitStatus, 0);
    EXPECT_EQ(csv.out,
              "time,process,link,function,arguments,result,value,unit,reason,purpose\n"
              "2026-12-24 10:42:07.123,42,builtin,uart_Open,\"connection=\"\"\"\"\",1,,,,\n"
              "2026-12-24 10:42:07.123,42,builtin,qel_WriteAO,handle=1 slot=1 channel=0 "
              "total=4 value=12.5,FALSE,12.5,V,12.5 V is outside -10 V to +10 V,\n"
              "2026-12-24 10:42:07.123,42,builtin,qel_ReadAO,handle=1 slot=1 channel=0 "
              "total=4,TRUE,2.5,V,,\n");
    EXPECT_EQ(csv.err, "trelvik-rack: 1 torn line skipped\n");
}

// A text cell that a spreadsheet would run as a formula is kept as text; a
// negative number stays a number.
TEST(TrelvikRackTool, LogCsvNeutralisesFormulas) {
    rack::TraceEntry formulas = entry("qel_ReadAO", "handle=1", "TRUE", "-2.5", "V", "@SUM(A1:A9)");
    formulas.link = "=HYPERLINK(\"http://x\")";
    formulas.arguments = "+A1";
    EXPECT_EQ(rack_tool::csvRow(formulas),
              "2026-12-24 10:42:07.123,42,\"'=HYPERLINK(\"\"http://x\"\")\",qel_ReadAO,'+A1,TRUE,"
              "-2.5,V,'@SUM(A1:A9),\n");
    formulas.reason = "-1e3";
    EXPECT_THAT(rack_tool::csvRow(formulas), testing::EndsWith(",-1e3,\n"));
    // An event's result is "-", which no spreadsheet runs: kept as it is.
    formulas.result = "-";
    formulas.purpose = "probe: what slot 1 holds, =1";
    EXPECT_THAT(rack_tool::csvRow(formulas),
                testing::EndsWith(",-,-2.5,V,-1e3,\"probe: what slot 1 holds, =1\"\n"));
}

// What a trace holds never reaches the terminal as a command: control
// characters in a link's text or a reason are shown as escapes; a torn line
// glued to the next is skipped; a file without newlines, or a FIFO in the
// trace's place, bounds what is held.
TEST(TrelvikRackTool, LogShowsNoControlCharacterAndHoldsNoMoreThanALine) {
    TempDir home;
    rack::TraceLog trace(home.path() + "/trelvik/trace.log");
    rack::TraceEntry hostile = entry("uart_Open", "connection=\"x\"", "0", "", "",
                                     "cannot find \x1b]0;owned\x07 \x7f\xc2\x9b"
                                     "2J caf\xc3\xa9 \xff");
    hostile.link = "tcp:\x1b[31mrack";
    rack_test::WriteFile(trace.olderPath(), std::string(200000, 'x'));
    rack_test::WriteFile(trace.path(), "torn li" + rack::formatTraceLine(hostile));
    rack_test::ChildResult lines = runProgram(home.path(), {TRELVIK_RACK_PATH, "log"});
    EXPECT_EQ(lines.out, "");
    EXPECT_EQ(lines.err, "trelvik-rack: 2 torn lines skipped\n");

    rack_test::WriteFile(trace.path(), rack::formatTraceLine(hostile));
    lines = runProgram(home.path(), {TRELVIK_RACK_PATH, "log"});
    EXPECT_EQ(lines.out,
              "2026-12-24 10:42:07.123 [42] tcp:\\x1b[31mrack uart_Open(connection=\"x\") = "
              "0: cannot find \\x1b]0;owned\\x07 \\x7f\\xc2\\x9b2J caf\xc3\xa9 \\xff\n");
    rack_test::ChildResult csv = runProgram(home.path(), {TRELVIK_RACK_PATH, "log", "--csv"});
    EXPECT_THAT(csv.out, HasSubstr(",tcp:\\x1b[31mrack,"));
    EXPECT_THAT(csv.out, HasSubstr("cannot find \\x1b]0;owned\\x07 \\x7f\\xc2\\x9b2J"));

    std::remove(trace.path().c_str());
    ASSERT_EQ(mkfifo(trace.path().c_str(), 0600), 0);
    rack_test::ChildResult fifo = runProgram(home.path(), {TRELVIK_RACK_PATH, "log"});
    EXPECT_EQ(fifo.exitStatus, 1);
    EXPECT_THAT(fifo.err, HasSubstr("not a regular file"));
    std::remove(trace.path().c_str());
    ASSERT_EQ(symlink(trace.olderPath().c_str(), trace.path().c_str()), 0);
    rack_test::ChildResult link = runProgram(home.path(), {TRELVIK_RACK_PATH, "log"});
    EXPECT_EQ(link.exitStatus, 1);
    EXPECT_THAT(link.err, HasSubstr("not a regular file"));
}

// Something other than a regular file in the trace's place gets no trace,
// fails no command, and is named once on stderr by each tool that starts.
TEST(TrelvikRackTool, ATraceThatIsNoRegularFileIsSaidOnceAndFailsNothing) {
    const struct {
        const char *what;
        int (*make)(const char *path, const char *target);
    } places[] = {
        {"a symbolic link",
         [](const char *path, const char *target) { return symlink(target, path); }},
        {"a directory", [](const char *path, const char *) { return mkdir(path, 0700); }},
        {"a FIFO", [](const char *path, const char *) { return mkfifo(path, 0600); }},
    };
    for (const auto &place : places) {
        TempDir home;
        const std::string trace = home.path() + "/trelvik/trace.log";
        const std::string target = home.path() + "/elsewhere";
        rack_test::WriteFile(target, "kept\n");
        ASSERT_EQ(mkdir((home.path() + "/trelvik").c_str(), 0700), 0);
        ASSERT_EQ(place.make(trace.c_str(), target.c_str()), 0);
        const std::string said = "trelvik-rack: no calls are traced: " + trace + " is " +
                                 place.what + ", not a regular file\n";
        rack_test::ChildResult get = runProgram(
            home.path(), {TRELVIK_RACK_PATH, "get", "1.0", "output", "--link", "builtin"});
        EXPECT_EQ(get.exitStatus, 0) << place.what << get.err;
        EXPECT_EQ(get.out, "0 V\n");
        EXPECT_EQ(get.err, said);
        // A command asked for its help reaches no module and says nothing of the trace.
        rack_test::ChildResult help = runProgram(home.path(), {TRELVIK_RACK_PATH, "get", "--help"});
        EXPECT_EQ(help.err.find("no calls are traced"), std::string::npos) << help.err;
        rack_test::ServedRack served(home.path());
        ASSERT_TRUE(served.running());
        served.stop();
        // Serve's lines start with their time.
        const std::string log = served.log(),
                          line = said.substr(std::string("trelvik-rack: ").size());
        const size_t first = log.find(line);
        EXPECT_TRUE(first != std::string::npos && first == log.rfind(line)) << log;
        EXPECT_EQ(rack_test::ReadFile(target), "kept\n");
    }
}

TEST(TrelvikRackTool, LogSaysWhenTheTraceIsOff) {
    TempDir home;
    rack_test::ChildResult off = rack_test::runChild(home.path(), [] {
        setenv("TRELVIK_TRACE", "off", 1);
        execl(TRELVIK_RACK_PATH, TRELVIK_RACK_PATH, "log", nullptr);
        return 127;
    });
    EXPECT_EQ(off.exitStatus, 1);
    EXPECT_THAT(off.err, HasSubstr("the trace is off"));
}

// Waits, without a time limit of its own, for the file to hold the text; the
// test's own timeout ends a wait that never finishes.
void waitForText(const std::string &path, const std::string &text) {
    while (rack_test::ReadFile(path).find(text) == std::string::npos)
        usleep(20 * 1000);
}

// trelvik-rack log --follow in a child, its output to the file `out` (and
// its errors to `err`, if given).
pid_t startFollower(const std::string &home, const std::string &out, const std::string &err = {}) {
    pid_t follower = fork();
    if (follower == 0) {
        int fd = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        dup2(fd, STDOUT_FILENO);
        if (!err.empty())
            dup2(open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600), STDERR_FILENO);
        setenv("XDG_STATE_HOME", home.c_str(), 1);
        unsetenv("TRELVIK_TRACE");
        execl(TRELVIK_RACK_PATH, TRELVIK_RACK_PATH, "log", "--follow", nullptr);
        _exit(127);
    }
    return follower;
}

// A follower that fell behind two rotations (stopped meanwhile) still prints
// every line: the rest of the file it held, the generation between, the new.
TEST(TrelvikRackTool, LogFollowThatFellBehindTwoRotationsMissesNothing) {
    TempDir home, scratch;
    const std::string out = scratch.path() + "/out";
    rack::TraceLog trace(home.path() + "/trelvik/trace.log", 600);
    auto line = [](int number) {
        return rack::formatTraceLine(entry(
            "qel_ResetModuleWDT", "handle=1 slot=" + std::to_string(number), "TRUE", "", "", ""));
    };
    ASSERT_TRUE(trace.append(line(0)));
    pid_t follower = startFollower(home.path(), out);
    ASSERT_GE(follower, 0);
    waitForText(out, "slot=0)");
    kill(follower, SIGSTOP);
    for (int number = 1; number <= 20; ++number)
        ASSERT_TRUE(trace.append(line(number)));
    // Seven lines to a file: three files, the first of them dropped.
    ASSERT_FALSE(rack_test::ReadFile(trace.olderPath()).find("slot=0)") != std::string::npos);
    kill(follower, SIGCONT);
    waitForText(out, "slot=20)");
    kill(follower, SIGTERM);
    waitpid(follower, nullptr, 0);
    const std::string printed = rack_test::ReadFile(out);
    for (int number = 0; number <= 20; ++number)
        EXPECT_THAT(printed, HasSubstr("slot=" + std::to_string(number) + ")")) << printed;
    EXPECT_EQ(std::count(printed.begin(), printed.end(), '\n'), 21) << printed;
}

// A follower that fell behind more rotations than the files kept says how
// many lines it missed, each time it falls behind: what it printed and what
// it says it missed are every line written.
TEST(TrelvikRackTool, LogFollowThatFellBehindManyRotationsSaysHowManyLinesItMissed) {
    TempDir home, scratch;
    const std::string out = scratch.path() + "/out", err = scratch.path() + "/err";
    rack::TraceLog trace(home.path() + "/trelvik/trace.log", 600);
    auto line = [](int number) {
        return rack::formatTraceLine(entry(
            "qel_ResetModuleWDT", "handle=1 slot=" + std::to_string(number), "TRUE", "", "", ""));
    };
    ASSERT_TRUE(trace.append(line(0)));
    pid_t follower = startFollower(home.path(), out, err);
    ASSERT_GE(follower, 0);
    waitForText(out, "slot=0)");
    int written = 1;
    uint64_t missedInAll = 0;
    // Seven lines to a file: 30 lines are four rotations, of which the
    // follower finds the file it held and trace.log.1; the two between, 14
    // lines, are gone.
    for (const char *said : {"trelvik-rack: 14 lines missed", "trelvik-rack: 14 lines missed"}) {
        kill(follower, SIGSTOP);
        for (int i = 0; i < 30; ++i, ++written)
            ASSERT_TRUE(trace.append(line(written)));
        kill(follower, SIGCONT);
        waitForText(out, "slot=" + std::to_string(written - 1) + ")");
        EXPECT_THAT(rack_test::ReadFile(err), HasSubstr(said));
    }
    kill(follower, SIGTERM);
    waitpid(follower, nullptr, 0);
    const std::string printed = rack_test::ReadFile(out), errors = rack_test::ReadFile(err);
    for (size_t at = 0; (at = errors.find("trelvik-rack: ", at)) != std::string::npos; at += 14)
        missedInAll += std::strtoull(errors.c_str() + at + 14, nullptr, 10);
    EXPECT_EQ(std::count(printed.begin(), printed.end(), '\n') + int(missedInAll), written)
        << printed << errors;
    EXPECT_EQ(std::count(errors.begin(), errors.end(), '\n'), 2) << errors;
}

TEST(TrelvikRackTool, LogFollowKeepsPrintingAcrossARotation) {
    TempDir home, scratch;
    const std::string out = scratch.path() + "/out";
    rack::TraceLog trace(home.path() + "/trelvik/trace.log", 600);
    pid_t follower = startFollower(home.path(), out);
    ASSERT_GE(follower, 0);
    // Before the file exists, then in it, then after each of two rotations.
    for (int number = 0; number < 12; ++number) {
        std::string slot = std::to_string(number);
        ASSERT_TRUE(trace.append(rack::formatTraceLine(
            entry("qel_ResetModuleWDT", "handle=1 slot=" + slot, "TRUE", "", "", ""))));
        waitForText(out, "slot=" + slot + ")");
    }
    EXPECT_TRUE(rack_test::fileExists(trace.olderPath()));
    kill(follower, SIGTERM);
    waitpid(follower, nullptr, 0);
    std::string printed = rack_test::ReadFile(out);
    EXPECT_EQ(std::count(printed.begin(), printed.end(), '\n'), 12) << printed;
}

} // namespace
