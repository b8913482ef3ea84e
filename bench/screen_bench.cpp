// What the terminal console costs per frame, in time: the first frame after a
// clear, a frame of another size (taken whole), and the bulk steps beneath
// them, copying and filling rows of cells. build/bench/screen_bench.
#include "console/console.h"
#include "console/screen_diff.h"

#include <benchmark/benchmark.h>

#include <cstring>

namespace {

// A 100 x 40 frame holding a dialog-like block of text, the rest blank.
console::Frame DialogFrame(int cols = 100, int rows = 40) {
    console::Frame frame;
    frame.Resize(cols, rows);
    for (int r = 8; r < 31; ++r)
        for (int c = 19; c < 81; ++c)
            frame.At(c, r) = console::MakeCell(char32_t('a' + (r + c) % 26));
    return frame;
}

void BM_FirstFrameAfterClear(benchmark::State &state) {
    const console::Frame frame = DialogFrame();
    console::ShownScreen screen;
    for (auto _ : state) {
        screen.Blank(frame.cols, frame.rows);
        benchmark::DoNotOptimize(screen.Update(frame).size());
    }
}
BENCHMARK(BM_FirstFrameAfterClear);

void BM_FrameOfAnotherSize(benchmark::State &state) {
    const console::Frame small = DialogFrame(99, 40);
    const console::Frame frame = DialogFrame();
    console::ShownScreen screen;
    for (auto _ : state) {
        screen.Update(small);
        benchmark::DoNotOptimize(screen.Update(frame).size());
    }
}
BENCHMARK(BM_FrameOfAnotherSize);

// The bulk steps: a 100 x 40 frame's cells copied, and filled with blanks.
void BM_CopyFrameCells(benchmark::State &state) {
    const console::Frame frame = DialogFrame();
    console::CellVector copy(frame.cells.size());
    for (auto _ : state) {
        std::memcpy(copy.data(), frame.cells.data(), frame.cells.size() * sizeof(console::Cell));
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_CopyFrameCells);

void BM_FillFrameWithBlanks(benchmark::State &state) {
    console::CellVector cells(100 * 40);
    for (auto _ : state) {
        console::FillByDoubling(cells.data(), cells.size(), console::kBlankCell);
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_FillFrameWithBlanks);

void BM_FillFrameCellByCell(benchmark::State &state) {
    console::CellVector cells(100 * 40);
    for (auto _ : state) {
        std::fill(cells.begin(), cells.end(), console::kBlankCell);
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_FillFrameCellByCell);

} // namespace

BENCHMARK_MAIN();
