// CPU time of the window system on the headless screen, with the program's
// own dialog (from its compiled resource script): building and drawing it,
// and one typed character, one Tab and one button press in it, each drawn.
//
// The dialog is built and drawn on the headless screen. For the inputs, an
// in-memory screen of the same size hands the modal loop one input each
// time it waits, so that every measured input is taken and then drawn, as on
// the terminal, where nothing else is pending.
#include <benchmark/benchmark.h>

#include <win32_host.h>
#include <windows.h>

#include "console/console.h"
#include "resource.h"

#include <functional>

namespace {

constexpr int kCols = 80;
constexpr int kRows = 24;

HWND dialog = nullptr;

INT_PTR CALLBACK FormProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM) {
    switch (message) {
    case WM_INITDIALOG:
        dialog = hwnd;
        return TRUE;
    case WM_COMMAND:
        if (LOWORD(wParam) == IDOK || LOWORD(wParam) == IDCANCEL)
            EndDialog(hwnd, LOWORD(wParam));
        return TRUE;
    default:
        return FALSE;
    }
}

LPCDLGTEMPLATEW Form() {
    HINSTANCE module = GetModuleHandleW(nullptr);
    HRSRC found = FindResourceW(module, MAKEINTRESOURCEW(IDD_MAIN), RT_DIALOG);
    if (found == nullptr)
        return nullptr;
    return static_cast<LPCDLGTEMPLATEW>(LockResource(LoadResource(module, found)));
}

INT_PTR RunForm() {
    static const LPCDLGTEMPLATEW form = Form();
    return DialogBoxIndirectParamW(GetModuleHandleW(nullptr), form, nullptr, FormProc, 0);
}

// A screen whose input is the benchmark: each wait first runs `prepare` once,
// then gives one input from `next` per iteration, and ends the dialog when
// the benchmark has run long enough.
class BenchScreen final : public console::DisplayOutput, public console::InputSource {
public:
    BenchScreen(benchmark::State &state, std::function<void()> prepare,
                std::function<console::InputEvent()> next)
        : state_(state), prepare_(std::move(prepare)), next_(std::move(next)) {}
    int Cols() const override { return kCols; }
    int Rows() const override { return kRows; }
    void Present(const console::Frame &frame) override { shown_ = frame; }
    bool InputPending() override { return false; }
    console::InputEvent WaitEventFor(int) override {
        if (prepare_) {
            prepare_();
            prepare_ = nullptr;
        }
        if (!state_.KeepRunning())
            return console::InputEvent{}; // kQuit
        return next_();
    }

private:
    benchmark::State &state_;
    std::function<void()> prepare_;
    std::function<console::InputEvent()> next_;
    console::Frame shown_;
};

void MeasureInDialog(benchmark::State &state, std::function<void()> prepare,
                     std::function<console::InputEvent()> next) {
    host::UseHeadlessScreen(kCols, kRows); // a fresh window system
    auto screen = std::make_shared<BenchScreen>(state, std::move(prepare), std::move(next));
    console::SetConsole(screen, screen);
    RunForm();
}

console::InputEvent Input(console::InputEvent::Kind kind) {
    console::InputEvent event;
    event.kind = kind;
    return event;
}

void BM_BuildAndDrawDialog(benchmark::State &state) {
    for (auto _ : state) {
        host::UseHeadlessScreen(kCols, kRows);
        benchmark::DoNotOptimize(RunForm());
    }
}
BENCHMARK(BM_BuildAndDrawDialog);

void BM_TypedCharacter(benchmark::State &state) {
    // Typed into the value field, which keeps every character; it is emptied
    // now and then, outside the timing, so it stays short.
    int typed = 0;
    MeasureInDialog(
        state, [] { SetFocus(GetDlgItem(dialog, IDC_AO_VALUE)); },
        [&] {
            if (++typed % 32 == 0) {
                state.PauseTiming();
                SetDlgItemTextW(dialog, IDC_AO_VALUE, u"");
                state.ResumeTiming();
            }
            console::InputEvent event = Input(console::InputEvent::kChar);
            event.ch = u'7';
            return event;
        });
}
BENCHMARK(BM_TypedCharacter);

void BM_Tab(benchmark::State &state) {
    MeasureInDialog(state, nullptr, [] {
        console::InputEvent event = Input(console::InputEvent::kKey);
        event.vk = VK_TAB;
        return event;
    });
}
BENCHMARK(BM_Tab);

void BM_ButtonPress(benchmark::State &state) {
    // A mouse click on "Write AO": focus moves to it and it is clicked.
    host::CellRect button{};
    MeasureInDialog(
        state, [&] { button = host::WindowCells(GetDlgItem(dialog, IDC_WRITE_AO)); },
        [&] {
            console::InputEvent event = Input(console::InputEvent::kClick);
            event.col = button.col + 1;
            event.row = button.row;
            return event;
        });
}
BENCHMARK(BM_ButtonPress);

} // namespace

BENCHMARK_MAIN();
