// A process killed while it replaces the memory file leaves the old contents
// or the new, never a mix or a piece.
#include "file_system.h"
#include "rack_memory.h"
#include "state_file.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <sstream>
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

// What reaches the disk, seen from outside: trelvik-rack runs with a library
// preloaded that logs every flush and rename it makes. The new contents are
// flushed in the temporary before the temporary replaces the file, and the
// directory after, so that a power cut leaves the old file or the new.
TEST(AtomicReplace, TheNewFileReachesTheDiskBeforeItReplacesTheOld) {
    rack_test::TempDir dir;
    const std::string log = dir.path() + "/flushes";
    rack_test::ChildResult reset = rack_test::runChild(dir.path(), [&] {
        setenv("LD_PRELOAD", FLUSH_LOG_PATH, 1);
        setenv("FLUSH_LOG", log.c_str(), 1);
        // A sanitized program checks that its runtime is loaded first.
        std::string asan = getenv("ASAN_OPTIONS") ? getenv("ASAN_OPTIONS") : "";
        setenv("ASAN_OPTIONS", (asan + ":verify_asan_link_order=0").c_str(), 1);
        execl(TRELVIK_RACK_PATH, TRELVIK_RACK_PATH, "reset", static_cast<char *>(nullptr));
        return 127;
    });
    ASSERT_EQ(reset.exitStatus, 0) << reset.err;

    const std::string directory = std::filesystem::canonical(dir.path()).string() + "/trelvik";
    std::vector<std::string> lines;
    std::istringstream in(rack_test::ReadFile(log));
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    auto at = [&](const std::string &line, size_t from, size_t to) {
        for (size_t i = from; i < to && i < lines.size(); ++i)
            if (lines[i] == line)
                return true;
        return false;
    };
    const std::string suffix = " " + directory + "/rack.txt";
    size_t replaced = lines.size();
    std::string temporary;
    for (size_t i = 0; i < lines.size(); ++i) {
        const std::string &line = lines[i];
        if (line.rfind("rename ", 0) == 0 && line.size() > suffix.size() &&
            line.compare(line.size() - suffix.size(), suffix.size(), suffix) == 0) {
            replaced = i;
            temporary = line.substr(7, line.size() - 7 - suffix.size());
        }
    }
    ASSERT_LT(replaced, lines.size()) << "the file was never renamed into place:\n"
                                      << rack_test::ReadFile(log);
    EXPECT_TRUE(at("flush " + temporary, 0, replaced))
        << "the temporary was not flushed before the rename:\n"
        << rack_test::ReadFile(log);
    EXPECT_TRUE(at("flush " + directory, replaced + 1, lines.size()))
        << "the directory was not flushed after the rename:\n"
        << rack_test::ReadFile(log);
}

} // namespace
