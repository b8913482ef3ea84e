#include "console/headless_display.h"

namespace console {

HeadlessDisplay::HeadlessDisplay(int cols, int rows) : cols_(cols), rows_(rows) {
    screen_.Resize(cols, rows);
}

void HeadlessDisplay::Present(const Frame &frame) {
    screen_ = frame;
}

InputEvent HeadlessDisplay::WaitEventFor(int /*timeoutMs*/) {
    if (script_.empty()) {
        exhausted_ = true;
        return InputEvent{};
    }
    Step step = std::move(script_.front());
    script_.pop_front();
    if (step.call) {
        // Taken off the script first: the call may run a message loop of
        // its own, which waits here again.
        step.call();
        InputEvent wake;
        wake.kind = InputEvent::kWake;
        return wake;
    }
    if (step.event.kind == InputEvent::kResize) {
        cols_ = step.event.cols;
        rows_ = step.event.rows;
    }
    return step.event;
}

} // namespace console
