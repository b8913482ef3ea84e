// trelvik-rack learns why a call failed from the library's trace line of it:
// a trace that cannot be written (a full disk under the state folder, a
// read-only one) must cost no command its reasons, and a trace that can be
// written keeps every call the tool made.
#include "served_rack.h"
#include "test_support.h"
#include "trace_entry.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <sstream>
#include <sys/mount.h>
#include <unistd.h>

namespace {

using rack_test::TempDir;
using testing::HasSubstr;

// A small tmpfs on a directory of the test's, unmounted at the end.
class SmallDisk {
public:
    explicit SmallDisk(std::string path) : path_(std::move(path)) {
        std::filesystem::create_directories(path_);
        if (mount("tmpfs", path_.c_str(), "tmpfs", 0, "size=64k") != 0)
            refusal_ = std::strerror(errno);
    }
    ~SmallDisk() {
        if (refusal_.empty())
            umount2(path_.c_str(), MNT_DETACH);
    }
    SmallDisk(const SmallDisk &) = delete;
    SmallDisk &operator=(const SmallDisk &) = delete;

    // Why it could not be mounted (no right to), empty when it is.
    const std::string &refusal() const { return refusal_; }
    // Writes a file until the disk takes no more.
    void fill() const {
        int fd = open((path_ + "/filler").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
        const std::string block(4096, 'x');
        while (fd >= 0 && write(fd, block.data(), block.size()) > 0) {
        }
        if (fd >= 0)
            close(fd);
    }
    bool readOnly() const {
        return mount(nullptr, path_.c_str(), nullptr, MS_REMOUNT | MS_RDONLY, nullptr) == 0;
    }

private:
    std::string path_;
    std::string refusal_;
};

rack_test::ChildResult tool(const std::string &home, const std::string &temporary,
                            std::vector<std::string> arguments) {
    arguments.insert(arguments.begin(), TRELVIK_RACK_PATH);
    return rack_test::runChild(home, [&] {
        unsetenv("TRELVIK_TRACE");
        setenv("TMPDIR", temporary.c_str(), 1);
        return rack_test::execProgram(arguments);
    });
}

TEST(UnwritableTrace, CostsNoCommandItsReasons) {
    TempDir servedHome, home, temporary;
    rack_test::ServedRack served(servedHome.path());
    ASSERT_TRUE(served.running());
    const std::string link = "--link=" + served.link();
    for (bool full : {true, false}) {
        const char *what = full ? "a full disk" : "a read-only disk";
        SmallDisk disk(home.path() + (full ? "/full" : "/read-only"));
        if (!disk.refusal().empty())
            GTEST_SKIP() << "no tmpfs can be mounted here: " << disk.refusal();
        const std::string trace =
            home.path() + (full ? "/full" : "/read-only") + "/trelvik/trace.log";
        rack_test::WriteFile(trace, "");
        if (full)
            disk.fill();
        else
            ASSERT_TRUE(disk.readOnly());
        const std::string state = std::filesystem::path(trace).parent_path().parent_path();

        // The scan learns each slot from the refusals of reads.
        rack_test::ChildResult scan = tool(state, temporary.path(), {"scan", link});
        EXPECT_EQ(scan.exitStatus, 0) << what << ": " << scan.err;
        EXPECT_THAT(scan.out, HasSubstr("1     AO voltage  4         -10 V to +10 V   off\n"))
            << what;
        rack_test::ChildResult refused =
            tool(state, temporary.path(), {"set", "5.0", "output", "1", link});
        EXPECT_EQ(refused.exitStatus, 1) << what;
        EXPECT_THAT(refused.err, HasSubstr("slot 5 is empty")) << what;
        EXPECT_EQ(rack_test::ReadFile(trace), "") << what;
    }
    EXPECT_TRUE(std::filesystem::is_empty(temporary.path())) << "a private trace was left behind";
}

// Each of the tool's calls reaches the configured trace once, its uart_Close
// too, in the order they were made (get learns the channel count with a read
// first), and its reasons reach the tool: through a private trace, or, with
// no temporary place to make one in, through the configured trace itself.
TEST(UnwritableTrace, AWritableTraceKeepsEveryCallOfTheTool) {
    TempDir temporary;
    for (const std::string &place : {temporary.path(), temporary.path() + "/no-such-folder"}) {
        TempDir home;
        rack_test::ChildResult get =
            tool(home.path(), place, {"get", "1.0", "output", "--link", "builtin"});
        ASSERT_EQ(get.exitStatus, 0) << place << ": " << get.err;
        std::istringstream lines(rack_test::ReadFile(home.path() + "/trelvik/trace.log"));
        std::vector<std::string> functions;
        for (std::string line; std::getline(lines, line);) {
            std::optional<rack::TraceEntry> entry = rack::parseTraceLine(line + "\n");
            ASSERT_TRUE(entry) << line;
            EXPECT_EQ(entry->process, std::to_string(get.pid));
            functions.push_back(entry->function);
        }
        EXPECT_EQ(functions,
                  (std::vector<std::string>{"uart_Open", "qel_ReadAO", "qel_ReadAO", "uart_Close"}))
            << place;
        rack_test::ChildResult refused =
            tool(home.path(), place, {"get", "5.0", "output", "--link", "builtin"});
        EXPECT_EQ(refused.exitStatus, 1) << place;
        EXPECT_THAT(refused.err, HasSubstr("slot 5 is empty")) << place;
    }
    EXPECT_TRUE(std::filesystem::is_empty(temporary.path())) << "a private trace was left behind";
}

} // namespace
