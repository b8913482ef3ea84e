// What the trace adds to each call of the module library: one call's line
// built and appended to the trace file (opened, written in one write,
// closed), with the file rotated at 1 MiB as it fills.
#include <benchmark/benchmark.h>

#include "trace_entry.h"
#include "trace_log.h"

#include <cstdlib>
#include <filesystem>
#include <string>

namespace {

std::string scratchFile() {
    std::string pattern = std::filesystem::temp_directory_path() / "trelvik-trace-bench-XXXXXX";
    if (!mkdtemp(pattern.data()))
        std::abort();
    return pattern + "/trace.log";
}

// One refused qel_WriteAO's line, built and appended, at each iteration.
void traceCalls(benchmark::State &state, const rack::TraceLog &log) {
    for (auto _ : state) {
        rack::CallTrace trace("qel_WriteAO", "tcp:127.0.0.1:1502");
        trace.argument("handle", 1).argument("slot", 1).argument("channel", 2).argument("total", 4);
        trace.argument("value", 12.5f).value("12.5", "V");
        bool written = log.append(
            rack::formatTraceLine(trace.finish("FALSE", "12.5 V is outside -10 V to +10 V")));
        benchmark::DoNotOptimize(written);
    }
}

void BM_TraceOneCall(benchmark::State &state) {
    const rack::TraceLog log(scratchFile());
    traceCalls(state, log);
    std::filesystem::remove_all(std::filesystem::path(log.path()).parent_path());
}
BENCHMARK(BM_TraceOneCall);

// The same line built, with the trace off: what a call costs then.
void BM_TraceOff(benchmark::State &state) {
    const rack::TraceLog log("");
    traceCalls(state, log);
}
BENCHMARK(BM_TraceOff);

} // namespace

BENCHMARK_MAIN();
