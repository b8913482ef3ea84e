// The headless screen: an in-memory grid of cells with a scripted input
// queue, so that the window system runs in tests without a terminal.
#pragma once

#include "display/display.h"

#include <deque>

namespace win32 {

class HeadlessDisplay : public Display {
public:
    HeadlessDisplay(int cols, int rows);

    int Cols() const override { return cols_; }
    int Rows() const override { return rows_; }
    void Present(const Frame &frame) override;
    // The next scripted event; once the script has run out, kQuit, for
    // ever, so that every modal loop ends.
    InputEvent WaitEvent() override;
    bool InputPending() override { return !script_.empty(); }

    void Queue(InputEvent event) { script_.push_back(std::move(event)); }
    bool Exhausted() const { return exhausted_; }
    // The last frame presented (blank before the first).
    const Frame &Screen() const { return screen_; }

private:
    int cols_, rows_;
    std::deque<InputEvent> script_;
    bool exhausted_ = false;
    Frame screen_;
};

} // namespace win32
