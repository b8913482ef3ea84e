// What the built-in rack's memory costs a call: every read of a stored value
// reads the file afresh, every write takes the writers' lock and replaces the
// file (flushed to disk), and a present output touches no file at all.
#include "rack.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <string>

namespace {

// A private memory file under the system's temporary directory, removed at
// the end.
class ScratchMemory {
public:
    ScratchMemory() {
        std::string pattern = std::filesystem::temp_directory_path() / "trelvik-bench-XXXXXX";
        if (mkdtemp(pattern.data()))
            directory_ = pattern;
    }
    ~ScratchMemory() {
        std::error_code ignored;
        std::filesystem::remove_all(directory_, ignored);
    }
    std::string file() const { return directory_ + "/trelvik/rack.txt"; }

private:
    std::string directory_;
};

rack::Rack poweredUp(const ScratchMemory &memory) {
    rack::Rack rack(rack::defaultLayout(), rack::StateFile(memory.file()), &rack::Clock::now);
    // A file on disk, as after the first stored setting.
    rack.writePowerOnValue(1, 0, 4, 2.5f);
    return rack;
}

void BM_ReadOutput(benchmark::State &state) {
    ScratchMemory memory;
    rack::Rack rack = poweredUp(memory);
    float value = 0.0f;
    for (auto _ : state)
        benchmark::DoNotOptimize(rack.readOutput(1, 0, 4, &value));
}
BENCHMARK(BM_ReadOutput);

void BM_ReadStoredValue(benchmark::State &state) {
    ScratchMemory memory;
    rack::Rack rack = poweredUp(memory);
    float value = 0.0f;
    for (auto _ : state) {
        if (!rack.readPowerOnValue(1, 0, 4, &value))
            state.SkipWithError("the memory could not be read");
    }
}
BENCHMARK(BM_ReadStoredValue);

void BM_WriteStoredValue(benchmark::State &state) {
    ScratchMemory memory;
    rack::Rack rack = poweredUp(memory);
    int round = 0;
    for (auto _ : state) {
        // A different value each time, so that every write replaces the file.
        if (!rack.writeSafeValue(1, 0, 4, static_cast<float>(++round % 20) / 2.0f))
            state.SkipWithError("the memory could not be stored");
    }
}
BENCHMARK(BM_WriteStoredValue)->UseRealTime();

void BM_PowerUp(benchmark::State &state) {
    ScratchMemory memory;
    poweredUp(memory);
    for (auto _ : state) {
        rack::Rack rack(rack::defaultLayout(), rack::StateFile(memory.file()), &rack::Clock::now);
        benchmark::DoNotOptimize(&rack);
    }
}
BENCHMARK(BM_PowerUp);

} // namespace

BENCHMARK_MAIN();
