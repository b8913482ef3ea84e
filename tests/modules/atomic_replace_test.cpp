// A process killed while it replaces the memory file leaves the old contents
// or the new, never a mix or a piece.
#include "file_system.h"
#include "rack_memory.h"
#include "state_file.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// Every setting of every module marked with the generation, so that a mix
// of two versions shows.
rack::RackMemory uniformMemory(int generation) {
    const rack::Layout &layout = rack::defaultLayout();
    rack::RackMemory memory = rack::factoryMemory(layout);
    float value = static_cast<float>(generation % 1000) / 100.0f;
    for (int slot = 0; slot < rack::kSlotCount; ++slot) {
        if (!layout[slot])
            continue;
        memory[slot].watchdog = {1, generation % 65535 + 1, 0};
        memory[slot].safeState = generation % 2 == 1;
        for (rack::ChannelMemory &channel : memory[slot].channels)
            channel = {value, value};
    }
    return memory;
}

// The step at which the writer in a child process kills itself.
rack::fs::ReplaceStep killAt;

void killAtTheChosenStep(rack::fs::ReplaceStep step) {
    if (step == killAt)
        raise(SIGKILL);
}

std::vector<std::string> temporariesIn(const std::string &directory) {
    std::vector<std::string> found;
    for (const auto &entry : std::filesystem::directory_iterator(directory)) {
        if (entry.path().filename().string().find(".tmp-") != std::string::npos)
            found.push_back(entry.path().filename());
    }
    return found;
}

// The writer is killed at each moment of a save in turn, several times over:
// before the rename the old memory is whole in the file, after it the new;
// what a killed writer left is gone after the next save.
TEST(AtomicReplace, KilledWriterAlwaysLeavesAWholeFile) {
    using rack::fs::ReplaceStep;
    rack_test::TempDir dir;
    const rack::Layout &layout = rack::defaultLayout();
    const rack::StateFile file(dir.stateFile());
    ASSERT_TRUE(file.save(uniformMemory(0), layout));

    const ReplaceStep steps[] = {ReplaceStep::TemporaryCreated, ReplaceStep::TemporaryWritten,
                                 ReplaceStep::TemporaryFlushed, ReplaceStep::Renamed};
    int stored = 0;
    int generation = 0;
    for (int round = 0; round < 3; ++round) {
        for (ReplaceStep step : steps) {
            ++generation;
            pid_t writer = fork();
            ASSERT_GE(writer, 0);
            if (writer == 0) {
                killAt = step;
                rack::fs::observeReplaceSteps(killAtTheChosenStep);
                file.save(uniformMemory(generation), layout);
                _exit(0);
            }
            int status = 0;
            ASSERT_EQ(waitpid(writer, &status, 0), writer);
            ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL)
                << "the writer never reached step " << static_cast<int>(step);
            if (step == ReplaceStep::Renamed)
                stored = generation;

            rack::StateFile::Contents contents = file.read(layout);
            ASSERT_EQ(contents.status, rack::StateFile::Status::Loaded)
                << "generation " << generation;
            EXPECT_EQ(contents.memory, uniformMemory(stored)) << "generation " << generation;
            EXPECT_LE(temporariesIn(dir.path() + "/trelvik").size(), 1u)
                << "an earlier writer's temporary was left";
        }
    }
    ASSERT_TRUE(file.save(uniformMemory(generation + 1), layout));
    EXPECT_EQ(temporariesIn(dir.path() + "/trelvik"), std::vector<std::string>{});
}

} // namespace
