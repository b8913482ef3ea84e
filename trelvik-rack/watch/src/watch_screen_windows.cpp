// watch in the Windows console: a screen buffer of its own, given back with
// what the console showed before when watch ends. The console's cells are
// UTF-16, whatever the code page: the block and the dot draw the bars.
#include "watch_screen.h"

#include "console/windows_console.h"

namespace rack_tool {

namespace {

class ConsoleScreen final : public WatchScreen {
public:
    explicit ConsoleScreen(std::unique_ptr<console::WindowsConsole> console)
        : console_(std::move(console)) {}
    console::DisplayOutput &output() override { return *console_; }
    console::InputSource &input() override { return *console_; }
    BarGlyphs bars() const override { return kBlockBars; }

private:
    std::unique_ptr<console::WindowsConsole> console_;
};

} // namespace

std::string whyNoScreen() {
    DWORD mode = 0;
    CONSOLE_SCREEN_BUFFER_INFO info;
    if (!GetConsoleMode(GetStdHandle(STD_INPUT_HANDLE), &mode) ||
        !GetConsoleScreenBufferInfo(GetStdHandle(STD_OUTPUT_HANDLE), &info))
        return "watch needs a console: standard input and output are not one (run it in a "
               "Command Prompt or PowerShell window, not through a pipe)";
    return {};
}

std::unique_ptr<WatchScreen> takeScreen(std::string &error) {
    std::unique_ptr<console::WindowsConsole> console = console::WindowsConsole::Open(&error);
    if (!console)
        return nullptr;
    return std::make_unique<ConsoleScreen>(std::move(console));
}

} // namespace rack_tool
