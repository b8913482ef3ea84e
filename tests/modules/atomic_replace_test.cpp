// A process killed while it replaces the memory file leaves the old contents
// or the new, never a mix or a piece.
#include "rack_memory.h"
#include "state_file.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <csignal>
#include <random>
#include <set>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// Every value the same, so a mix of two versions shows.
rack::RackMemory uniformMemory(int generation) {
    const rack::Layout &layout = rack::defaultLayout();
    rack::RackMemory memory = rack::factoryMemory(layout);
    float value = static_cast<float>(generation % 1000) / 100.0f;
    for (rack::ModuleMemory &module : memory) {
        module.watchdog = {1, generation % 65535 + 1, 0};
        for (rack::ChannelMemory &channel : module.channels)
            channel = {value, value};
    }
    return memory;
}

bool isUniform(const rack::RackMemory &memory) {
    const rack::Layout &layout = rack::defaultLayout();
    const rack::ChannelMemory first = memory[1].channels[0];
    const rack::WatchdogConfig watchdog = memory[1].watchdog;
    for (int slot = 0; slot < rack::kSlotCount; ++slot) {
        if (!layout[slot])
            continue;
        if (memory[slot].watchdog != watchdog)
            return false;
        for (const rack::ChannelMemory &channel : memory[slot].channels) {
            if (channel != first || channel.powerOn != channel.safe)
                return false;
        }
    }
    return true;
}

TEST(AtomicReplace, KilledWriterAlwaysLeavesAWholeFile) {
    rack_test::TempDir dir;
    const rack::Layout &layout = rack::defaultLayout();
    const rack::StateFile file(dir.stateFile());
    ASSERT_TRUE(file.save(uniformMemory(0), layout));

    std::mt19937 random(20240601); // fixed, so a failure can be replayed
    std::uniform_int_distribution<int> delayMicroseconds(0, 3000);
    std::set<float> seen;
    int generationBase = 1;
    for (int attempt = 0; attempt < 200; ++attempt, generationBase += 100000) {
        pid_t writer = fork();
        ASSERT_GE(writer, 0);
        if (writer == 0) {
            for (int generation = generationBase;; ++generation)
                file.save(uniformMemory(generation), layout);
        }
        usleep(static_cast<useconds_t>(delayMicroseconds(random)));
        kill(writer, SIGKILL);
        int status = 0;
        ASSERT_EQ(waitpid(writer, &status, 0), writer);

        rack::StateFile::Contents contents = file.read(layout);
        ASSERT_EQ(contents.status, rack::StateFile::Status::Loaded) << "after kill " << attempt;
        ASSERT_TRUE(isUniform(contents.memory)) << "after kill " << attempt;
        seen.insert(contents.memory[1].channels[0].powerOn);
    }
    EXPECT_GT(seen.size(), 1u) << "the writer never got a file written";
}

} // namespace
