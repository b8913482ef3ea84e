// The headless screen: an in-memory grid of cells with a scripted input
// queue, so that the window system runs in tests without a terminal.
#pragma once

#include "console/console.h"

#include <deque>
#include <functional>

namespace console {

class HeadlessDisplay final : public DisplayOutput, public InputSource {
public:
    HeadlessDisplay(int cols, int rows);

    int Cols() const override { return cols_; }
    int Rows() const override { return rows_; }
    void Present(const Frame &frame) override;
    // The next scripted event. A scripted call runs when the wait reaches
    // it, and the wait then ends with kWake. Once the script has run out,
    // kQuit, for ever, so that every modal loop ends. A script is never
    // late: the time limit never ends a wait.
    InputEvent WaitEventFor(int timeoutMs) override;
    // A scripted call is the test's turn, which comes when the program would
    // wait for input: after it has painted.
    bool InputPending() override { return !script_.empty() && !script_.front().call; }

    void Queue(InputEvent event) { script_.push_back(Step{std::move(event), nullptr}); }
    void QueueCall(std::function<void()> call) {
        script_.push_back(Step{InputEvent{}, std::move(call)});
    }
    bool Exhausted() const { return exhausted_; }
    // The last frame presented (blank before the first).
    const Frame &Screen() const { return screen_; }

private:
    // A scripted event, or a call of the test's own when `call` is set.
    struct Step {
        InputEvent event;
        std::function<void()> call;
    };

    int cols_, rows_;
    std::deque<Step> script_;
    bool exhausted_ = false;
    Frame screen_;
};

} // namespace console
