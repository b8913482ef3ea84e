// The module watchdog on a clock that moves only when the test says so.
#include "rack.h"
#include "test_support.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <sched.h>
#include <sys/mount.h>
#include <unistd.h>

namespace {

using namespace std::chrono_literals;
using rack::Rack;

class WatchdogTest : public testing::Test {
protected:
    Rack powerUp() {
        return Rack(rack::defaultLayout(), rack::StateFile(dir.stateFile()), clock.source());
    }

    float output(Rack &rack, int channel) {
        float value = -99.0f;
        EXPECT_TRUE(rack.readOutput(1, channel, 4, &value));
        return value;
    }

    rack_test::TempDir dir;
    rack_test::FakeClock clock;
};

TEST_F(WatchdogTest, ReportsWhatWasSetAndZerosWhenNeverSet) {
    Rack rack = powerUp();
    int enable = -1, mode = -1;
    uint32_t timeout = 99;
    ASSERT_TRUE(rack.getWatchdogConfig(2, &enable, &timeout, &mode));
    EXPECT_EQ(std::tie(enable, timeout, mode), std::tuple(0, 0u, 0));

    ASSERT_TRUE(rack.setWatchdogConfig(2, 1, 50, 0));
    ASSERT_TRUE(rack.getWatchdogConfig(2, &enable, &timeout, &mode));
    EXPECT_EQ(std::tie(enable, timeout, mode), std::tuple(1, 50u, 0));
    ASSERT_TRUE(rack.getWatchdogConfig(3, &enable, &timeout, &mode));
    EXPECT_EQ(std::tie(enable, timeout, mode), std::tuple(0, 0u, 0)) << "another module changed";
}

TEST_F(WatchdogTest, ExpiryBringsSafeStateUntilReset) {
    Rack rack = powerUp();
    ASSERT_TRUE(rack.writeSafeValue(1, 0, 4, -5.0f));
    ASSERT_TRUE(rack.writeSafeValue(1, 2, 4, 7.5f));
    ASSERT_TRUE(rack.writeOutput(1, 0, 4, 2.0f));
    ASSERT_TRUE(rack.writeOutput(1, 1, 4, 3.0f));
    ASSERT_TRUE(rack.writeOutput(2, 0, 8, 12.0f));
    ASSERT_TRUE(rack.setWatchdogConfig(1, 1, 50, 0)); // 5.0 s

    // Refreshed in time, twice: the module keeps working.
    clock.advance(4999ms);
    EXPECT_TRUE(rack.writeOutput(1, 1, 4, 4.0f));
    EXPECT_TRUE(rack.refreshWatchdog(1));
    clock.advance(4999ms);
    EXPECT_TRUE(rack.refreshWatchdog(1));
    clock.advance(4999ms);
    EXPECT_TRUE(rack.writeOutput(1, 1, 4, 5.0f));

    // Five seconds after the last refresh: every output of that module takes
    // its safe value and writes are refused.
    clock.advance(1ms);
    EXPECT_FALSE(rack.writeOutput(1, 1, 4, 6.0f));
    EXPECT_THAT(rack.refusal(),
                testing::MatchesRegex("module in slot 1 is in its safe state since "
                                      "[0-2][0-9]:[0-5][0-9]:[0-6][0-9] \\(watchdog "
                                      "expired\\): writes refused until Reset WDT"));
    EXPECT_EQ(output(rack, 0), -5.0f);
    EXPECT_EQ(output(rack, 1), 0.0f);
    EXPECT_EQ(output(rack, 2), 7.5f);

    // A refresh does not end the safe state; settings can still be written.
    EXPECT_TRUE(rack.refreshWatchdog(1));
    EXPECT_FALSE(rack.writeOutput(1, 0, 4, 1.0f));
    EXPECT_TRUE(rack.writePowerOnValue(1, 0, 4, 1.5f));
    EXPECT_TRUE(rack.writeSafeValue(1, 3, 4, -1.0f));

    // Other modules are not affected.
    float current = 0.0f;
    EXPECT_TRUE(rack.readOutput(2, 0, 8, &current));
    EXPECT_EQ(current, 12.0f);
    EXPECT_TRUE(rack.writeOutput(2, 0, 8, 13.0f));

    // Reset: outputs keep their safe values until written, and the countdown
    // starts again from the reset.
    clock.advance(1h);
    EXPECT_TRUE(rack.resetWatchdog(1));
    EXPECT_EQ(output(rack, 0), -5.0f);
    EXPECT_TRUE(rack.writeOutput(1, 1, 4, 8.0f));
    EXPECT_EQ(output(rack, 1), 8.0f);
    clock.advance(4999ms);
    EXPECT_TRUE(rack.writeOutput(1, 1, 4, 9.0f));
    clock.advance(1ms);
    EXPECT_FALSE(rack.writeOutput(1, 1, 4, 9.5f));
    EXPECT_EQ(output(rack, 1), 0.0f);
}

TEST_F(WatchdogTest, ExpiryIsNoticedHoweverLateTheNextCallComes) {
    Rack rack = powerUp();
    ASSERT_TRUE(rack.writeSafeValue(1, 0, 4, 9.0f));
    ASSERT_TRUE(rack.setWatchdogConfig(1, 1, 1, 0)); // a tenth of a second
    clock.advance(std::chrono::hours(24 * 365));
    EXPECT_EQ(output(rack, 0), 9.0f);
}

TEST_F(WatchdogTest, DisarmedOrNeverArmedWatchdogNeverExpires) {
    Rack rack = powerUp();
    ASSERT_TRUE(rack.setWatchdogConfig(1, 1, 10, 0));
    clock.advance(900ms);
    ASSERT_TRUE(rack.setWatchdogConfig(1, 0, 10, 0));
    clock.advance(1h);
    EXPECT_TRUE(rack.writeOutput(1, 0, 4, 1.0f));
    EXPECT_TRUE(rack.writeOutput(3, 0, 2, 1.0f));
    EXPECT_TRUE(rack.resetWatchdog(3));
    EXPECT_TRUE(rack.refreshWatchdog(3));
}

TEST_F(WatchdogTest, TimeoutZeroDisarmsWhateverTheEnable) {
    Rack rack = powerUp();
    ASSERT_TRUE(rack.setWatchdogConfig(1, 1, 10, 0));
    clock.advance(900ms);
    ASSERT_TRUE(rack.setWatchdogConfig(1, 1, 0, 0)); // "Config WDT" with an empty field
    clock.advance(1h);
    EXPECT_TRUE(rack.writeOutput(1, 0, 4, 1.0f));
    EXPECT_TRUE(rack.refreshWatchdog(1));
    clock.advance(1h);
    EXPECT_TRUE(rack.writeOutput(1, 0, 4, 2.0f));
}

TEST_F(WatchdogTest, SafeStateLastsThroughPowerUpUntilReset) {
    {
        Rack first = powerUp();
        ASSERT_TRUE(first.writePowerOnValue(1, 0, 4, 1.0f));
        ASSERT_TRUE(first.writeSafeValue(1, 0, 4, -4.0f));
        ASSERT_TRUE(first.writePowerOnValue(2, 0, 8, 6.0f));
        ASSERT_TRUE(first.setWatchdogConfig(1, 1, 10, 0));
        clock.advance(1s);
        EXPECT_FALSE(first.writeOutput(1, 0, 4, 2.0f)) << "the watchdog did not expire";
    }
    clock.advance(1h);
    for (int powerUps = 0; powerUps < 2; ++powerUps) {
        Rack rack = powerUp();
        EXPECT_EQ(output(rack, 0), -4.0f) << "power-up " << powerUps;
        EXPECT_FALSE(rack.writeOutput(1, 0, 4, 2.0f)) << "power-up " << powerUps;
        float current = 0.0f;
        ASSERT_TRUE(rack.readOutput(2, 0, 8, &current));
        EXPECT_EQ(current, 6.0f) << "another module started in its safe state";
        EXPECT_TRUE(rack.writeOutput(2, 0, 8, 7.0f));
        EXPECT_TRUE(rack.refreshWatchdog(1));
    }
    {
        Rack rack = powerUp();
        ASSERT_TRUE(rack.resetWatchdog(1));
        EXPECT_TRUE(rack.writeOutput(1, 0, 4, 2.0f));
    }
    Rack rack = powerUp();
    EXPECT_EQ(output(rack, 0), 1.0f);
    EXPECT_TRUE(rack.writeOutput(1, 0, 4, 2.0f));
}

// A watchdog that expires on a full disk: the memory cannot be replaced, but
// the flag has its place in the file already, so a rack started again
// finds the module in its safe state. The disk is a small tmpfs, mounted in
// a child process's own mount namespace.
TEST_F(WatchdogTest, SafeStateOnAFullDiskLastsThroughPowerUp) {
    enum : int { kPassed, kNoMount = 77, kSetUp = 10, kNotFull, kNotSafe, kNotSafeAfterPowerUp };
    const std::string disk = dir.path() + "/disk";
    std::filesystem::create_directories(disk);
    rack_test::ChildResult child = rack_test::runChild(dir.path(), [&] {
        if (unshare(CLONE_NEWNS) != 0 ||
            mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) ||
            mount("tmpfs", disk.c_str(), "tmpfs", 0, "size=64k") != 0) {
            std::fprintf(stderr, "%s", std::strerror(errno));
            return int{kNoMount};
        }
        const std::string file = disk + "/rack.txt";
        auto powerUp = [&] {
            return Rack(rack::defaultLayout(), rack::StateFile(file), clock.source());
        };
        {
            Rack rack = powerUp();
            if (!rack.writeSafeValue(1, 0, 4, -4.0f) || !rack.setWatchdogConfig(1, 1, 10, 0))
                return int{kSetUp};
            // Every block of the disk taken.
            int filler = open((disk + "/filler").c_str(), O_WRONLY | O_CREAT, 0600);
            const std::string block(4096, 'x');
            while (write(filler, block.data(), block.size()) > 0) {
            }
            while (write(filler, block.data(), 1) > 0) {
            }
            close(filler);
            if (rack.writePowerOnValue(1, 0, 4, 1.0f))
                return int{kNotFull};
            clock.advance(std::chrono::seconds(2));
            if (rack.writeOutput(1, 0, 4, 2.0f))
                return int{kNotSafe};
        }
        Rack again = powerUp();
        float value = 0.0f;
        if (again.writeOutput(1, 0, 4, 2.0f) || !again.readOutput(1, 0, 4, &value) ||
            value != -4.0f)
            return int{kNotSafeAfterPowerUp};
        return int{kPassed};
    });
    if (child.exitStatus == kNoMount)
        GTEST_SKIP() << "a tmpfs cannot be mounted here (it needs root): " << child.err;
    EXPECT_EQ(child.exitStatus, kPassed) << child.err;
}

TEST_F(WatchdogTest, ResetThatCannotBeStoredFailsAndKeepsTheSafeState) {
    Rack rack = powerUp();
    ASSERT_TRUE(rack.setWatchdogConfig(3, 1, 5, 0));
    clock.advance(500ms);
    EXPECT_FALSE(rack.writeOutput(3, 0, 2, 2.0f));
    // A plain file where the state directory was: nothing can be stored.
    const std::string directory = dir.path() + "/trelvik";
    std::filesystem::rename(directory, directory + ".away");
    rack_test::WriteFile(directory, "");
    EXPECT_FALSE(rack.resetWatchdog(3));
    EXPECT_FALSE(rack.writeOutput(3, 0, 2, 2.0f));
    std::filesystem::remove(directory);
    std::filesystem::rename(directory + ".away", directory);
    EXPECT_TRUE(rack.resetWatchdog(3));
    EXPECT_TRUE(rack.writeOutput(3, 0, 2, 2.0f));
}

TEST_F(WatchdogTest, ReconfiguringRestartsTheCountdown) {
    Rack rack = powerUp();
    ASSERT_TRUE(rack.setWatchdogConfig(1, 1, 10, 0));
    clock.advance(900ms);
    ASSERT_TRUE(rack.setWatchdogConfig(1, 1, 20, 0));
    clock.advance(1999ms);
    EXPECT_TRUE(rack.writeOutput(1, 0, 4, 1.0f));
    clock.advance(1ms);
    EXPECT_FALSE(rack.writeOutput(1, 0, 4, 1.0f));
}

TEST_F(WatchdogTest, StoredWatchdogCountsFromPowerUp) {
    {
        Rack first = powerUp();
        ASSERT_TRUE(first.setWatchdogConfig(2, 1, 30, 0));
    }
    clock.advance(1h);
    Rack rack = powerUp();
    EXPECT_TRUE(rack.writeOutput(2, 0, 8, 1.0f)) << "a new power-up starts out of the safe state";
    clock.advance(2999ms);
    EXPECT_TRUE(rack.writeOutput(2, 0, 8, 1.0f));
    clock.advance(1ms);
    EXPECT_FALSE(rack.writeOutput(2, 0, 8, 1.0f));
}

} // namespace
