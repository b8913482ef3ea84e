// Several programs share the built-in rack's memory: each change is made to
// the memory as it stands at that moment, so no one's settings are lost.
#include "library_loader.h"
#include "state_file.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace {

using rack_test::ModuleAccess;
using rack_test::Partner;
using rack_test::TempDir;
using rack_test::withLibrary;

rack::RackMemory storedMemory(const TempDir &home) {
    rack::StateFile::Contents contents =
        rack::StateFile(home.stateFile()).read(rack::defaultLayout());
    EXPECT_EQ(contents.status, rack::StateFile::Status::Loaded);
    return contents.memory;
}

TEST(SharedMemory, TwoProgramsWritingDifferentChannelsKeepBoth) {
    TempDir home;
    // Both power up on the factory memory before either writes; then one
    // writes a power-on value, the other a safe value and a watchdog.
    auto program = [](const std::function<bool(const ModuleAccess &, DWORD)> &write) {
        return [write](Partner &partner) {
            return withLibrary([&](const ModuleAccess &f) {
                DWORD h = f.uart_Open(u"");
                partner.pause();
                bool written = write(f, h);
                f.uart_Close(h);
                return written ? 0 : 1;
            });
        };
    };
    Partner first(home.path(), program([](const ModuleAccess &f, DWORD h) {
                      return f.qel_WriteModulePowerOnValueAO(h, 1, 0, 4, 2.5f);
                  }));
    Partner second(home.path(), program([](const ModuleAccess &f, DWORD h) {
                       return f.qel_WriteModuleSafeValueAO(h, 1, 1, 4, -3.0f) &&
                              f.qel_SetModuleWDTConfig(h, 2, 1, 40, 0);
                   }));
    ASSERT_TRUE(first.waitForPause());
    ASSERT_TRUE(second.waitForPause());
    first.resume();
    ASSERT_EQ(first.finish(), 0);
    second.resume();
    ASSERT_EQ(second.finish(), 0);

    rack::RackMemory memory = storedMemory(home);
    EXPECT_EQ(memory[1].channels[0].powerOn, 2.5f) << "the first program's value was lost";
    EXPECT_EQ(memory[1].channels[1].safe, -3.0f);
    EXPECT_EQ(memory[2].watchdog, (rack::WatchdogConfig{1, 40, 0}));
}

TEST(SharedMemory, ResetWhileAProgramRunsIsNotUndoneByItsNextWrite) {
    TempDir home;
    TempDir scratch;
    const std::string transcript = scratch.path() + "/transcript";
    Partner program(home.path(), [&](Partner &partner) {
        return withLibrary([&](const ModuleAccess &f) {
            rack_test::Transcript out(transcript);
            DWORD h = f.uart_Open(u"");
            out << int(f.qel_WriteModulePowerOnValueAO(h, 1, 0, 4, 5.0f))
                << int(f.qel_WriteModuleSafeValueAO(h, 3, 1, 2, 4.0f));
            partner.pause(); // trelvik-rack reset runs here
            float powerOn = -1.0f;
            out << int(f.qel_WriteModulePowerOnValueAO(h, 1, 1, 4, 6.0f))
                << int(f.qel_ReadModulePowerOnValueAO(h, 1, 0, 4, &powerOn)) << powerOn;
            f.uart_Close(h);
            return out.finish();
        });
    });
    ASSERT_TRUE(program.waitForPause());
    ASSERT_EQ(rack_test::runProgram(home.path(), {TRELVIK_RACK_PATH, "reset"}).exitStatus, 0);
    program.resume();
    ASSERT_EQ(program.finish(), 0);
    // The program's later write is kept, and it reads the reset value back.
    EXPECT_EQ(rack_test::ReadFile(transcript), "1 1 1 1 0 ");

    rack::RackMemory expected = rack::factoryMemory(rack::defaultLayout());
    expected[1].channels[1].powerOn = 6.0f;
    EXPECT_EQ(storedMemory(home), expected) << "the reset was undone";
}

TEST(SharedMemory, ProgramsWritingAtTheSameTimeEachKeepTheirLastValue) {
    TempDir home;
    // Slot 2's eight channels, two to each program; all released at once.
    constexpr int kPrograms = 4;
    constexpr int kWrites = 25;
    std::vector<std::unique_ptr<Partner>> programs;
    for (int program = 0; program < kPrograms; ++program) {
        programs.push_back(std::make_unique<Partner>(home.path(), [program](Partner &partner) {
            return withLibrary([&](const ModuleAccess &f) {
                DWORD h = f.uart_Open(u"");
                partner.pause();
                bool written = true;
                for (int write = 1; write <= kWrites; ++write) {
                    float value = static_cast<float>(write) / 2.0f;
                    written = f.qel_WriteModulePowerOnValueAO(h, 2, 2 * program, 8, value) &&
                              f.qel_WriteModuleSafeValueAO(h, 2, 2 * program + 1, 8, value) &&
                              written;
                }
                f.uart_Close(h);
                return written ? 0 : 1;
            });
        }));
    }
    for (auto &program : programs)
        ASSERT_TRUE(program->waitForPause());
    for (auto &program : programs)
        program->resume();
    for (auto &program : programs)
        EXPECT_EQ(program->finish(), 0) << "a write was refused";

    rack::RackMemory memory = storedMemory(home);
    const float last = static_cast<float>(kWrites) / 2.0f;
    for (int program = 0; program < kPrograms; ++program) {
        EXPECT_EQ(memory[2].channels[2 * program].powerOn, last) << "program " << program;
        EXPECT_EQ(memory[2].channels[2 * program + 1].safe, last) << "program " << program;
    }
}

} // namespace
