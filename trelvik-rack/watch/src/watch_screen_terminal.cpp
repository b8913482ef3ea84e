// watch on the terminal: taken and given back as the program takes it, the
// bars drawn with what the locale's character set has.
#include "watch_screen.h"

#include "console/terminal_check.h"
#include "console/terminal_display.h"
#include "console/terminal_session.h"

#include <climits>
#include <cwchar>

namespace rack_tool {

namespace {

// The block and the dot where the locale's character set has them: a
// terminal that cannot show them would draw both as the same '?'.
BarGlyphs barGlyphsOfLocale() {
    for (char32_t ch : {kBlockBars.full, kBlockBars.empty}) {
        char bytes[MB_LEN_MAX];
        std::mbstate_t state{};
        if (std::wcrtomb(bytes, static_cast<wchar_t>(ch), &state) == static_cast<size_t>(-1))
            return kAsciiBars;
    }
    return kBlockBars;
}

class TerminalScreen final : public WatchScreen {
public:
    explicit TerminalScreen(std::unique_ptr<console::TerminalDisplay> display)
        : display_(std::move(display)), bars_(barGlyphsOfLocale()) {}
    ~TerminalScreen() override {
        display_.reset(); // the display gives the terminal back
        console::terminal::GiveTerminalBack();
    }
    console::DisplayOutput &output() override { return *display_; }
    console::InputSource &input() override { return *display_; }
    BarGlyphs bars() const override { return bars_; }

private:
    std::unique_ptr<console::TerminalDisplay> display_;
    BarGlyphs bars_; // the locale, which says what the terminal can show, taken with it
};

} // namespace

std::string whyNoScreen() {
    const std::string why = console::WhyNoTerminal();
    return why.empty() ? why : "watch needs a terminal: " + why;
}

std::unique_ptr<WatchScreen> takeScreen(std::string &error) {
    // Taken as the program takes it: Ctrl-Z and the signals that end the
    // process are the terminal restore's.
    std::unique_ptr<console::TerminalDisplay> display = console::terminal::TakeTerminal(&error);
    if (!display)
        return nullptr;
    return std::make_unique<TerminalScreen>(std::move(display));
}

} // namespace rack_tool
