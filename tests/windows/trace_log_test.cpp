// The library's trace through the Win32 file calls, under Wine: whole lines
// appended, and the rotation at its size even while another handle holds
// the file open.
#include "trace_file.h"
#include "file_text.h"
#include "trace_log.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <filesystem>
#include <fstream>
#include <string>

namespace {

namespace fs = std::filesystem;

std::string numberedLine(int number) {
    std::string line = "line " + std::to_string(100 + number) + " ";
    line.resize(120, '.');
    return line + "\n";
}

class TraceLogTest : public testing::Test {
protected:
    TraceLogTest() {
        wchar_t base[MAX_PATH];
        GetTempPathW(MAX_PATH, base);
        dir = fs::path(base) / ("trelvik-trace-test-" + std::to_string(GetCurrentProcessId()));
        fs::remove_all(dir);
    }
    ~TraceLogTest() override { fs::remove_all(dir); }
    std::string path() const { return (dir / "trelvik" / "trace.log").string(); }

    fs::path dir;
};

TEST_F(TraceLogTest, RotatesAtItsSizeKeepingOneOlderFile) {
    rack::TraceLog log(path(), 1000);
    for (int number = 0; number < 30; ++number)
        ASSERT_TRUE(log.append(numberedLine(number))) << number;
    std::string kept = test::ReadFile(log.olderPath()) + test::ReadFile(log.path());
    std::string expected;
    for (int number = 16; number < 30; ++number)
        expected += numberedLine(number);
    EXPECT_EQ(kept, expected);
    EXPECT_FALSE(fs::exists(fs::path(log.path() + ".2")));
}

// Another handle on the file, as another process holds it for its one line:
// the file is renamed under it (it was opened shared for deleting), or, when
// the system refuses, tried again at the next call; no line is lost.
TEST_F(TraceLogTest, AnotherHandleOnTheFileLosesNoLine) {
    rack::TraceLog log(path(), 1000);
    std::string expected;
    {
        rack::trace_file::Appender other(path());
        ASSERT_TRUE(other.isOpen());
        for (int number = 0; number < 12; ++number) {
            ASSERT_TRUE(log.append(numberedLine(number))) << number;
            expected += numberedLine(number);
        }
    }
    ASSERT_TRUE(log.append(numberedLine(12)));
    expected += numberedLine(12);
    EXPECT_EQ(test::ReadFile(log.olderPath()) + test::ReadFile(log.path()), expected);
}

std::string readAll(rack::trace_file::Reader &reader) {
    std::string text;
    char bytes[4096];
    for (long long got; (got = reader.read(bytes, sizeof bytes)) > 0;)
        text.append(bytes, static_cast<size_t>(got));
    return text;
}

// A follower holds the file while the writers rotate it twice: each
// rotation goes through (the second one replacing the trace.log.1 it
// holds), and the reader still reads the whole of its own file, which it
// knows is no longer the trace.
TEST_F(TraceLogTest, AReaderHoldingTheTraceKeepsNoRotationFromHappening) {
    rack::TraceLog log(path(), 1000);
    std::string held;
    for (int number = 0; number < 4; ++number) {
        ASSERT_TRUE(log.append(numberedLine(number)));
        held += numberedLine(number);
    }
    rack::trace_file::Reader reader(path());
    ASSERT_TRUE(reader.isOpen()) << reader.error();
    EXPECT_TRUE(reader.isAt(path()));
    EXPECT_EQ(readAll(reader), held);
    for (int number = 4; number < 24; ++number) {
        ASSERT_TRUE(log.append(numberedLine(number))) << number;
        if (number < 8)
            held += numberedLine(number);
    }
    EXPECT_FALSE(reader.isAt(path()));
    EXPECT_FALSE(reader.isAt(log.olderPath()));
    EXPECT_EQ(log.rotatedLines(), 16u);
    EXPECT_EQ(test::ReadFile(log.olderPath()).substr(0, numberedLine(8).size()), numberedLine(8));
    EXPECT_EQ(held.substr(numberedLine(0).size() * 4), readAll(reader));
}

TEST_F(TraceLogTest, AReaderSaysWhyItHasNoFile) {
    rack::trace_file::Reader missing(path());
    EXPECT_FALSE(missing.isOpen());
    EXPECT_TRUE(missing.missing());
    fs::create_directories(dir / "trelvik");
    rack::trace_file::Reader directory((dir / "trelvik").string());
    EXPECT_FALSE(directory.isOpen());
    EXPECT_FALSE(directory.missing());
    EXPECT_FALSE(directory.error().empty());
}

TEST_F(TraceLogTest, WhatCannotBeWrittenIsSkipped) {
    fs::create_directories(dir);
    std::ofstream(dir / "file") << "";
    EXPECT_FALSE(rack::TraceLog((dir / "file" / "trace.log").string()).append("line\n"));
    EXPECT_FALSE(rack::TraceLog(dir.string()).append("line\n"));
    EXPECT_FALSE(rack::TraceLog("").append("line\n"));
}

// A symbolic link in the trace's place is not followed: the file it names
// is left as it was, and the call goes on without a trace.
TEST_F(TraceLogTest, ASymbolicLinkInTheTracesPlaceGetsNoLine) {
#ifndef SYMBOLIC_LINK_FLAG_ALLOW_UNPRIVILEGED_CREATE
#define SYMBOLIC_LINK_FLAG_ALLOW_UNPRIVILEGED_CREATE 0x2
#endif
    fs::create_directories(dir / "trelvik");
    const fs::path target = dir / "elsewhere";
    std::ofstream(target, std::ios::binary) << "kept\n";
    if (!CreateSymbolicLinkW(fs::path(path()).c_str(), target.c_str(),
                             SYMBOLIC_LINK_FLAG_ALLOW_UNPRIVILEGED_CREATE))
        GTEST_SKIP() << "no symbolic link could be made here (" << GetLastError() << ")";
    // Seen as it stands, not followed: a reparse point where the system
    // keeps symbolic links as Windows does.
    WIN32_FIND_DATAW found;
    HANDLE search = FindFirstFileW(fs::path(path()).c_str(), &found);
    if (search != INVALID_HANDLE_VALUE)
        FindClose(search);
    if (search == INVALID_HANDLE_VALUE || !(found.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT))
        GTEST_SKIP() << "this system's symbolic links are no reparse points";
    EXPECT_FALSE(rack::TraceLog(path()).append("line\n"));
    EXPECT_EQ(test::ReadFile(target.string()), "kept\n");
}

} // namespace
