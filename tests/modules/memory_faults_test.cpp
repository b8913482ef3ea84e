// The memory file when something is wrong with it or around it: only content
// that was read and found damaged is set aside, and nothing is ever lost.
#include "rack.h"
#include "test_support.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

using rack::Rack;
using rack_test::fileExists;
using rack_test::ReadFile;
using rack_test::TempDir;
using rack_test::WriteFile;
using testing::HasSubstr;

// A program that hangs is killed after this long, so that a test fails
// instead of waiting for ever; a program that works ends long before.
constexpr unsigned kHangGuardSeconds = 60;

class MemoryFaultTest : public testing::Test {
protected:
    Rack powerUp() {
        return Rack(rack::defaultLayout(), rack::StateFile(dir.stateFile()), clock.source());
    }
    rack::StateFile::Contents stored() {
        return rack::StateFile(dir.stateFile()).read(rack::defaultLayout());
    }
    // A good file with a power-on value on slot 1, channel 0.
    std::string goodText() {
        rack::RackMemory memory = rack::factoryMemory(rack::defaultLayout());
        memory[1].channels[0].powerOn = 4.0f;
        return rack::formatMemory(memory, rack::defaultLayout());
    }

    TempDir dir;
    rack_test::FakeClock clock;
};

// Lowers the limit on open files to what is open now, so that the next open
// fails with EMFILE; restores it when it goes.
class NoFreeFileDescriptors {
public:
    NoFreeFileDescriptors() {
        getrlimit(RLIMIT_NOFILE, &saved_);
        int lowestFree = dup(STDIN_FILENO);
        close(lowestFree);
        rlimit lowered = saved_;
        lowered.rlim_cur = static_cast<rlim_t>(lowestFree);
        setrlimit(RLIMIT_NOFILE, &lowered);
    }
    ~NoFreeFileDescriptors() { setrlimit(RLIMIT_NOFILE, &saved_); }

private:
    rlimit saved_{};
};

TEST_F(MemoryFaultTest, FileThatCannotBeReadForAMomentIsLeftAloneAndWritesRefused) {
    struct Fault {
        const char *what;
        // Brings the fault about around a good file, and ends it again.
        std::function<void()> begin, end;
    };
    std::optional<NoFreeFileDescriptors> noDescriptors;
    const std::string path = dir.stateFile();
    // EIO first: the undefined-behaviour sanitizer's type check probes the
    // rack's vtable through a pipe the first time it checks it, and with no
    // descriptor free for the pipe it reports "invalid vptr"; once the same
    // calls were checked under EIO, it remembers them and needs none.
    const Fault faults[] = {
        // Reading a process's memory at address 0 fails with EIO.
        {"an input/output error (EIO)",
         [&] {
             std::filesystem::remove(path);
             std::filesystem::create_symlink("/proc/self/mem", path);
         },
         [&] {
             EXPECT_TRUE(std::filesystem::is_symlink(path)) << "the unreadable file was moved";
             std::filesystem::remove(path);
             WriteFile(path, goodText());
         }},
        {"no free file descriptor (EMFILE)", [&] { noDescriptors.emplace(); },
         [&] { noDescriptors.reset(); }},
    };
    for (const Fault &fault : faults) {
        WriteFile(path, goodText());
        fault.begin();
        {
            Rack rack = powerUp();
            float value = -99.0f;
            bool read = rack.readPowerOnValue(1, 0, 4, &value);
            bool written = rack.writePowerOnValue(1, 1, 4, 7.0f);
            bool configured = rack.setWatchdogConfig(2, 1, 30, 0);
            fault.end();
            EXPECT_FALSE(read) << fault.what << ": a setting was read from an unknown memory";
            EXPECT_FALSE(written) << fault.what;
            EXPECT_FALSE(configured) << fault.what;
            EXPECT_FALSE(fileExists(path + ".bad")) << fault.what << ": a good file was set aside";
            EXPECT_EQ(ReadFile(path), goodText()) << fault.what;

            // Once the file can be read, the memory is what it holds.
            ASSERT_TRUE(rack.writePowerOnValue(1, 1, 4, 7.0f)) << fault.what;
            ASSERT_TRUE(rack.readPowerOnValue(1, 0, 4, &value)) << fault.what;
            EXPECT_EQ(value, 4.0f) << fault.what;
        }
        rack::StateFile::Contents contents = stored();
        ASSERT_EQ(contents.status, rack::StateFile::Status::Loaded) << fault.what;
        EXPECT_EQ(contents.memory[1].channels[0].powerOn, 4.0f) << fault.what;
        EXPECT_EQ(contents.memory[1].channels[1].powerOn, 7.0f) << fault.what;
    }

    // trelvik-rack says so, and leaves it alone too.
    std::filesystem::remove(path);
    std::filesystem::create_symlink("/proc/self/mem", path);
    rack_test::ChildResult shown = rack_test::runProgram(dir.path(), {TRELVIK_RACK_PATH, "show"});
    EXPECT_EQ(shown.exitStatus, 1);
    EXPECT_THAT(shown.out, HasSubstr("cannot be read"));
    EXPECT_EQ(rack_test::runProgram(dir.path(), {TRELVIK_RACK_PATH, "reset"}).exitStatus, 1);
    EXPECT_TRUE(std::filesystem::is_symlink(path));
}

TEST_F(MemoryFaultTest, DamagedFileThatCannotBeSetAsideIsNeverReplaced) {
    const std::string path = dir.stateFile();
    WriteFile(path + ".bad", "first\n");
    for (int number = 1; number <= 99; ++number)
        WriteFile(path + ".bad." + std::to_string(number), "earlier\n");
    WriteFile(path, "damaged\n");
    {
        Rack rack = powerUp();
        EXPECT_FALSE(rack.writePowerOnValue(1, 0, 4, 1.0f));
        EXPECT_FALSE(rack.setWatchdogConfig(1, 1, 10, 0));
        float value = -99.0f;
        EXPECT_FALSE(rack.readSafeValue(1, 0, 4, &value));
    }
    EXPECT_EQ(rack_test::runProgram(dir.path(), {TRELVIK_RACK_PATH, "reset"}).exitStatus, 1);
    EXPECT_EQ(ReadFile(path), "damaged\n");
    EXPECT_EQ(ReadFile(path + ".bad"), "first\n");

    // Room again: it is set aside at the next write, which then succeeds.
    std::filesystem::remove(path + ".bad.42");
    EXPECT_TRUE(powerUp().writePowerOnValue(1, 0, 4, 1.0f));
    EXPECT_EQ(ReadFile(path + ".bad.42"), "damaged\n");
    EXPECT_EQ(stored().memory[1].channels[0].powerOn, 1.0f);
}

TEST_F(MemoryFaultTest, NonRegularFileInItsPlaceIsSetAsideWithoutBlocking) {
    struct Case {
        const char *what;
        std::function<bool(const std::string &path)> make;
        mode_t type;
    };
    const Case cases[] = {
        // Opening a FIFO for reading waits for a writer, unless told not to.
        {"a FIFO", [](const std::string &path) { return mkfifo(path.c_str(), 0600) == 0; },
         S_IFIFO},
        // A socket cannot be opened at all.
        {"a socket",
         [](const std::string &path) {
             sockaddr_un address{};
             address.sun_family = AF_UNIX;
             if (path.size() >= sizeof address.sun_path)
                 return false;
             path.copy(address.sun_path, path.size());
             int fd = socket(AF_UNIX, SOCK_STREAM, 0);
             bool bound = bind(fd, reinterpret_cast<sockaddr *>(&address), sizeof address) == 0;
             close(fd);
             return bound;
         },
         S_IFSOCK},
    };
    for (const Case &c : cases) {
        TempDir home;
        const std::string path = home.stateFile();
        std::filesystem::create_directories(home.path() + "/trelvik");
        ASSERT_TRUE(c.make(path)) << c.what;

        rack_test::ChildResult shown = rack_test::runChild(home.path(), [] {
            alarm(kHangGuardSeconds);
            execl(TRELVIK_RACK_PATH, TRELVIK_RACK_PATH, "show", nullptr);
            return 127;
        });
        EXPECT_EQ(shown.exitStatus, 1) << c.what << ": trelvik-rack show hung or failed";
        EXPECT_THAT(shown.out, HasSubstr("malformed")) << c.what;

        rack_test::ChildResult poweredUp = rack_test::runChild(home.path(), [&] {
            alarm(kHangGuardSeconds);
            Rack rack(rack::defaultLayout(), rack::StateFile(path), clock.source());
            return rack.writeSafeValue(2, 0, 8, 3.0f) ? 0 : 1;
        });
        EXPECT_EQ(poweredUp.exitStatus, 0) << c.what << ": the rack hung or refused the write";
        struct stat info {};
        ASSERT_EQ(lstat((path + ".bad").c_str(), &info), 0) << c.what;
        EXPECT_EQ(info.st_mode & S_IFMT, c.type) << c.what;
        rack::StateFile::Contents contents = rack::StateFile(path).read(rack::defaultLayout());
        EXPECT_EQ(contents.memory[2].channels[0].safe, 3.0f) << c.what;
    }
}

TEST_F(MemoryFaultTest, TemporariesOfAKilledWriterAreRemovedAtTheNextWrite) {
    const std::string path = dir.stateFile();
    WriteFile(path, goodText());
    // What a writer killed mid-save leaves, beside names that are not its.
    WriteFile(path + ".tmp-Ab12Cd", goodText().substr(0, 40));
    WriteFile(path + ".tmp-zz9900", "");
    WriteFile(path + ".tmp-notes", "mine\n");
    std::filesystem::create_directories(path + ".tmp-Dir123");
    WriteFile(dir.path() + "/trelvik/other.txt.tmp-Ab12Cd", "another program's\n");

    ASSERT_TRUE(powerUp().writeSafeValue(1, 3, 4, 1.0f));
    EXPECT_FALSE(fileExists(path + ".tmp-Ab12Cd"));
    EXPECT_FALSE(fileExists(path + ".tmp-zz9900"));
    EXPECT_TRUE(fileExists(path + ".tmp-notes"));
    EXPECT_TRUE(std::filesystem::is_directory(path + ".tmp-Dir123"));
    EXPECT_TRUE(fileExists(dir.path() + "/trelvik/other.txt.tmp-Ab12Cd"));
    EXPECT_EQ(stored().memory[1].channels[0].powerOn, 4.0f);
}

} // namespace
