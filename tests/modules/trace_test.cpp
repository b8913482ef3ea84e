// The trace file: whole lines from several processes at once, rotation at
// its size, and a trace that cannot be written failing nothing.
#include "test_support.h"
#include "trace_entry.h"
#include "trace_log.h"

#include <gtest/gtest.h>

#include <map>
#include <sstream>
#include <csignal>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

using rack::TraceLog;
using rack_test::ReadFile;
using rack_test::TempDir;

std::vector<std::string> lines(const std::string &text) {
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        out.push_back(line);
    return out;
}

// "writer W line NNNNN" padded with dots to a fixed length, so a torn or
// mixed line shows.
std::string numberedLine(int writer, int number) {
    char head[40];
    std::snprintf(head, sizeof head, "writer %d line %05d ", writer, number);
    std::string line = head;
    line.resize(120, '.');
    return line + "\n";
}

TEST(TraceLog, RotatesAtItsSizeKeepingOneOlderFile) {
    TempDir dir;
    TraceLog log(dir.path() + "/trelvik/trace.log", 1000);
    for (int number = 0; number < 30; ++number)
        ASSERT_TRUE(log.append(numberedLine(0, number)));

    // 8 lines of 121 bytes fit in 1000: the newest 6 in the file, the 8
    // before them in the older one, the rest dropped.
    EXPECT_LE(ReadFile(log.path()).size(), 1000u);
    EXPECT_EQ(ReadFile(log.olderPath()).size(), 8 * 121u);
    std::vector<std::string> kept = lines(ReadFile(log.olderPath()) + ReadFile(log.path()));
    ASSERT_EQ(kept.size(), 14u);
    for (size_t i = 0; i < kept.size(); ++i)
        EXPECT_EQ(kept[i] + "\n", numberedLine(0, int(16 + i)));
    EXPECT_FALSE(rack_test::fileExists(log.path() + ".2"));
}

// Two processes, each its own lines as fast as it can; with a small limit
// they also rotate under each other.
TEST(TraceLog, TwoProcessesAppendingAtOnceNeverTearALine) {
    constexpr int kLines = 4000;
    for (size_t rotateAt : {TraceLog::kRotateAt, size_t(64 * 1024)}) {
        TempDir dir;
        TraceLog log(dir.path() + "/trace.log", rotateAt);
        pid_t writers[2];
        for (int writer = 0; writer < 2; ++writer) {
            writers[writer] = fork();
            ASSERT_GE(writers[writer], 0);
            if (writers[writer] == 0) {
                for (int number = 0; number < kLines; ++number)
                    log.append(numberedLine(writer, number));
                _exit(0);
            }
        }
        for (pid_t writer : writers) {
            int status = 0;
            ASSERT_EQ(waitpid(writer, &status, 0), writer);
        }

        std::map<std::string, int> seen;
        int last[2] = {-1, -1};
        for (const std::string &line : lines(ReadFile(log.olderPath()) + ReadFile(log.path()))) {
            int writer = -1, number = -1;
            ASSERT_EQ(std::sscanf(line.c_str(), "writer %d line %d", &writer, &number), 2) << line;
            ASSERT_TRUE(writer == 0 || writer == 1) << line;
            ASSERT_EQ(line + "\n", numberedLine(writer, number)) << "a torn line";
            ASSERT_EQ(++seen[line], 1) << "a line written twice: " << line;
            ASSERT_GT(number, last[writer]) << "lines out of order";
            last[writer] = number;
        }
        if (rotateAt == TraceLog::kRotateAt) {
            EXPECT_EQ(seen.size(), 2u * kLines) << "lines lost without a rotation";
        } else {
            // Rotated only when full: a second rotation of the same file would
            // have put a fresh, nearly empty one in its place.
            size_t older = ReadFile(log.olderPath()).size();
            EXPECT_GT(older, rotateAt - 121) << "a file rotated before it was full";
            // The other writer may add the line it had under way to either.
            EXPECT_LE(older, rotateAt + 121);
            EXPECT_LE(ReadFile(log.path()).size(), rotateAt + 121);
        }
    }
}

TEST(TraceLog, WhatCannotBeWrittenIsSkipped) {
    TempDir dir;
    rack_test::WriteFile(dir.path() + "/file", "");
    ASSERT_EQ(mkfifo((dir.path() + "/fifo").c_str(), 0600), 0);
    const std::string places[] = {
        dir.path() + "/file/trace.log", // a plain file where a directory should be
        dir.path(),                     // a directory
        dir.path() + "/fifo",           // no reader: opening must not wait for one
        "/dev/null",                    // not a regular file
        "",                             // off
    };
    for (const std::string &place : places)
        EXPECT_FALSE(TraceLog(place).append("line\n")) << place;

    // A symbolic link in the trace's place, to a file or to nowhere yet:
    // nothing is written through it.
    const std::string target = dir.path() + "/target";
    rack_test::WriteFile(target, "kept\n");
    ASSERT_EQ(symlink(target.c_str(), (dir.path() + "/to-file").c_str()), 0);
    ASSERT_EQ(symlink((dir.path() + "/made").c_str(), (dir.path() + "/to-nowhere").c_str()), 0);
    EXPECT_FALSE(TraceLog(dir.path() + "/to-file").append("line\n"));
    EXPECT_FALSE(TraceLog(dir.path() + "/to-nowhere").append("line\n"));
    EXPECT_EQ(ReadFile(target), "kept\n");
    struct stat info;
    EXPECT_NE(lstat((dir.path() + "/made").c_str(), &info), 0);
}

// A line after a torn one (a write that failed part way), this process's or
// another's, starts on a line of its own; a trace whose rotation cannot happen stops at its cap.
TEST(TraceLog, LinesStayWholeAndTheCapHolds) {
    TempDir dir;
    const std::string path = dir.path() + "/trace.log";
    TraceLog trace(path, 64);
    // A full disk, as a file size limit stands for it: the second line is
    // written part way.
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        signal(SIGXFSZ, SIG_IGN);
        rlimit limit = {10, RLIM_INFINITY};
        setrlimit(RLIMIT_FSIZE, &limit);
        trace.append("whole\n");
        bool stored = trace.append("torn line\n");
        limit.rlim_cur = RLIM_INFINITY;
        setrlimit(RLIMIT_FSIZE, &limit);
        _exit(!stored && trace.append("next\n") ? 0 : 1);
    }
    int status = -1;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(ReadFile(path), "whole\ntorn\nnext\n");

    // Torn by one process, continued by another: the file tells.
    child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        signal(SIGXFSZ, SIG_IGN);
        rlimit limit = {ReadFile(path).size() + 3, RLIM_INFINITY};
        setrlimit(RLIMIT_FSIZE, &limit);
        _exit(trace.append("again\n") ? 1 : 0);
    }
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_EQ(status, 0);
    EXPECT_TRUE(trace.append("last\n"));
    EXPECT_EQ(ReadFile(path), "whole\ntorn\nnext\naga\nlast\n");

    ASSERT_EQ(mkdir(trace.olderPath().c_str(), 0700), 0);
    int written = 0;
    for (int i = 0; i < 20; ++i)
        written += trace.append(numberedLine(1, i).substr(100));
    EXPECT_LT(written, 20);
    struct stat info;
    ASSERT_EQ(stat(path.c_str(), &info), 0);
    EXPECT_LE(info.st_size, 64);
}

TEST(TraceLog, ConfiguredPathFollowsTheEnvironment) {
    struct Case {
        const char *trace; // TRELVIK_TRACE, null for unset
        const char *state; // XDG_STATE_HOME
        std::string path;
    };
    const Case cases[] = {
        {nullptr, "/s", "/s/trelvik/trace.log"},
        {"", "/s", "/s/trelvik/trace.log"},
        {"off", "/s", ""},
        {"/tmp/x.log", "/s", "/tmp/x.log"},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(rack_test::runChild(c.state,
                                      [&] {
                                          if (c.trace)
                                              setenv("TRELVIK_TRACE", c.trace, 1);
                                          else
                                              unsetenv("TRELVIK_TRACE");
                                          return TraceLog::configuredPath() == c.path ? 0 : 1;
                                      })
                      .exitStatus,
                  0)
            << (c.trace ? c.trace : "(unset)");
    }
}

TEST(TraceEntry, LinesReadBackAndPartialLinesAreNot) {
    rack::TraceEntry entry{"2026-12-24 10:42:07.123",
                           "42",
                           "builtin",
                           "qel_WriteAO",
                           "handle=1 slot=1 channel=0 total=4 value=12.5",
                           "FALSE",
                           "12.5",
                           "V",
                           "12.5 V is outside -10 V to +10 V",
                           {}};
    std::string line = rack::formatTraceLine(entry);
    EXPECT_EQ(std::count(line.begin(), line.end(), '\t'), 8);
    EXPECT_EQ(rack::parseTraceLine(line), entry);
    EXPECT_FALSE(rack::parseTraceLine(line.substr(0, 40)));
    EXPECT_FALSE(rack::parseTraceLine("garbage\n"));

    entry.reason = "a tab\there and a\nbreak";
    std::optional<rack::TraceEntry> back = rack::parseTraceLine(rack::formatTraceLine(entry));
    ASSERT_TRUE(back);
    EXPECT_EQ(back->reason, "a tab here and a break");

    // A tool's probe carries its purpose in a tenth field; a line without
    // one reads as before, and an empty or eleventh field is no line.
    entry.reason = "slot 1 is empty";
    entry.purpose = "probe: what slot 1 holds";
    line = rack::formatTraceLine(entry);
    EXPECT_EQ(std::count(line.begin(), line.end(), '\t'), 9);
    EXPECT_EQ(rack::parseTraceLine(line), entry);
    line.insert(line.size() - 1, "\tmore");
    EXPECT_FALSE(rack::parseTraceLine(line));
    entry.purpose.clear();
    line = rack::formatTraceLine(entry);
    EXPECT_FALSE(rack::parseTraceLine(line.insert(line.size() - 1, "\t")));
}

} // namespace
