// The rack's memory file through the Win32 file calls, under Wine: the same
// rules as on POSIX systems.
#include "file_system.h"
#include "rack.h"
#include "file_text.h"
#include "state_file.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <chrono>
#include <filesystem>
#include <string>

namespace {

namespace fs = std::filesystem;

class RackMemoryOnWindows : public testing::Test {
protected:
    RackMemoryOnWindows() {
        directory = fs::temp_directory_path() /
                    ("trelvik-rack-test-" + std::to_string(GetCurrentProcessId()) + "-" +
                     testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(directory);
        file = directory / "trelvik" / "rack.txt";
    }
    ~RackMemoryOnWindows() override {
        std::error_code ignored;
        fs::remove_all(directory, ignored);
    }
    rack::Rack powerUp() {
        return rack::Rack(rack::defaultLayout(), rack::StateFile(file.string()),
                          [this] { return now; });
    }
    rack::StateFile::Contents stored() {
        return rack::StateFile(file.string()).read(rack::defaultLayout());
    }

    fs::path directory;
    fs::path file;
    rack::Clock::time_point now{std::chrono::hours(1)}; // moves only when a test moves it
};

TEST_F(RackMemoryOnWindows, ChangesAreMadeToTheFileAsItStands) {
    rack::Rack first = powerUp();
    rack::Rack second = powerUp();
    ASSERT_TRUE(first.writePowerOnValue(1, 0, 4, 2.5f)); // creates the folders
    ASSERT_TRUE(second.writeSafeValue(1, 1, 4, -3.0f));
    ASSERT_TRUE(second.setWatchdogConfig(2, 1, 40, 0));
    rack::StateFile::Contents contents = stored();
    ASSERT_EQ(contents.status, rack::StateFile::Status::Loaded);
    EXPECT_EQ(contents.memory[1].channels[0].powerOn, 2.5f);
    EXPECT_EQ(contents.memory[1].channels[1].safe, -3.0f);
    EXPECT_EQ(contents.memory[2].watchdog, (rack::WatchdogConfig{1, 40, 0}));
    float value = 0.0f;
    ASSERT_TRUE(first.readSafeValue(1, 1, 4, &value));
    EXPECT_EQ(value, -3.0f);
}

TEST_F(RackMemoryOnWindows, DamagedFileIsSetAsideUnlessEveryNameIsTaken) {
    test::WriteFile(file, "damaged\n");
    ASSERT_TRUE(powerUp().writeSafeValue(2, 0, 8, 3.0f));
    EXPECT_EQ(test::ReadFile(file.string() + ".bad"), "damaged\n");
    EXPECT_EQ(stored().memory[2].channels[0].safe, 3.0f);

    for (int number = 1; number <= 99; ++number)
        test::WriteFile(file.string() + ".bad." + std::to_string(number), "earlier\n");
    test::WriteFile(file, "damaged again\n");
    EXPECT_FALSE(powerUp().writeSafeValue(2, 0, 8, 4.0f));
    EXPECT_EQ(test::ReadFile(file), "damaged again\n");

    // A folder in the file's place is not ours either.
    fs::remove_all(directory);
    fs::create_directories(file);
    ASSERT_TRUE(powerUp().writeSafeValue(2, 0, 8, 5.0f));
    EXPECT_TRUE(fs::is_directory(file.string() + ".bad"));
}

TEST_F(RackMemoryOnWindows, TemporariesOfAKilledWriterAreRemovedAtTheNextWrite) {
    ASSERT_TRUE(powerUp().writeSafeValue(1, 0, 4, 1.0f));
    test::WriteFile(file.string() + ".tmp-Ab12Cd", "trelvik-rack-memory 1\n");
    test::WriteFile(file.string() + ".tmp-notes", "mine\n");
    fs::create_directories(file.string() + ".tmp-Dir123");
    ASSERT_TRUE(powerUp().writeSafeValue(1, 1, 4, 1.0f));
    EXPECT_FALSE(fs::exists(file.string() + ".tmp-Ab12Cd"));
    EXPECT_TRUE(fs::exists(file.string() + ".tmp-notes"));
    EXPECT_TRUE(fs::is_directory(file.string() + ".tmp-Dir123"));
    int temporaries = 0;
    for (const fs::directory_entry &entry : fs::directory_iterator(file.parent_path()))
        temporaries += entry.path().filename().string().starts_with("rack.txt.tmp-") ? 1 : 0;
    EXPECT_EQ(temporaries, 2) << "the replace left its own temporary";
}

TEST_F(RackMemoryOnWindows, SafeStateLastsThroughPowerUpUntilReset) {
    {
        rack::Rack rack = powerUp();
        ASSERT_TRUE(rack.writeSafeValue(3, 0, 2, 4.0f));
        ASSERT_TRUE(rack.setWatchdogConfig(3, 1, 1, 0));
        now += std::chrono::milliseconds(100); // the timeout: a tenth of a second
        EXPECT_FALSE(rack.writeOutput(3, 0, 2, 1.0f));
    }
    rack::Rack rack = powerUp();
    float value = 0.0f;
    ASSERT_TRUE(rack.readOutput(3, 0, 2, &value));
    EXPECT_EQ(value, 4.0f);
    EXPECT_FALSE(rack.writeOutput(3, 0, 2, 1.0f));
    ASSERT_TRUE(rack.resetWatchdog(3));
    ASSERT_TRUE(rack.setWatchdogConfig(3, 0, 0, 0));
    EXPECT_TRUE(rack.writeOutput(3, 0, 2, 1.0f));
    EXPECT_FALSE(stored().memory[3].safeState);
}

} // namespace
