#include "display/headless_display.h"

namespace win32 {

HeadlessDisplay::HeadlessDisplay(int cols, int rows) : cols_(cols), rows_(rows) {
    screen_.Resize(cols, rows);
}

void HeadlessDisplay::Present(const Frame &frame) {
    screen_ = frame;
}

InputEvent HeadlessDisplay::WaitEvent() {
    if (script_.empty()) {
        exhausted_ = true;
        return InputEvent{};
    }
    InputEvent e = std::move(script_.front());
    script_.pop_front();
    if (e.kind == InputEvent::kResize) {
        cols_ = e.cols;
        rows_ = e.rows;
    }
    return e;
}

} // namespace win32
