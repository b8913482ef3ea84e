#include "console/console.h"

#include <cstdio>
#include <cstdlib>

namespace console {

namespace {
struct Console {
    std::shared_ptr<DisplayOutput> output;
    std::shared_ptr<InputSource> input;
};

Console &TheConsole() {
    static Console console;
    return console;
}

[[noreturn]] void NoConsole() {
    // A window was used before the entry point or a test chose a screen.
    std::fputs("win32: no display has been set up\n", stderr);
    std::abort();
}
} // namespace

DisplayOutput &CurrentOutput() {
    if (!TheConsole().output)
        NoConsole();
    return *TheConsole().output;
}

InputSource &CurrentInput() {
    if (!TheConsole().input)
        NoConsole();
    return *TheConsole().input;
}

void SetConsole(std::shared_ptr<DisplayOutput> output, std::shared_ptr<InputSource> input) {
    Console &console = TheConsole();
    // The old halves go before the new ones start: a terminal is given back
    // before another is set up on it.
    console = Console{};
    console.output = std::move(output);
    console.input = std::move(input);
}

} // namespace console
