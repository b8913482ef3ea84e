// Where watch draws, per system: the terminal (watch_screen_terminal.cpp) or
// the Windows console (watch_screen_windows.cpp). The view and its loop are
// the same on both.
#pragma once

#include "console/console.h"
#include "watch_view.h"

#include <memory>
#include <string>

namespace rack_tool {

class WatchScreen {
public:
    // Gives the screen back as it was found.
    virtual ~WatchScreen() = default;
    virtual console::DisplayOutput &output() = 0;
    virtual console::InputSource &input() = 0;
    // The bars' glyphs, as the screen can show them.
    virtual BarGlyphs bars() const = 0;
};

// Empty when there is a screen to draw on; otherwise why not, as one line.
std::string whyNoScreen();
// Null, with why in `error`, when it cannot be taken: the screen is then as
// it was.
std::unique_ptr<WatchScreen> takeScreen(std::string &error);

} // namespace rack_tool
