#include "display/display.h"

#include <cstdio>
#include <cstdlib>

namespace win32 {

namespace {
std::unique_ptr<Display> &Slot() {
    static std::unique_ptr<Display> display;
    return display;
}
} // namespace

Display &CurrentDisplay() {
    if (!Slot()) {
        // A window was used before the entry point or a test chose a screen.
        std::fputs("win32: no display has been set up\n", stderr);
        std::abort();
    }
    return *Slot();
}

void SetCurrentDisplay(std::unique_ptr<Display> display) {
    Slot() = std::move(display);
}

} // namespace win32
