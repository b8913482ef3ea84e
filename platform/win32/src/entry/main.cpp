// The process entry point of a program on the terminal window system: checks
// that there is a terminal, starts the screen on it, runs the program's
// WinMain and gives the terminal back as it was, however the run ends.
#include <windows.h>

#include "console/terminal_display.h"
#include "console/terminal_session.h"
#include "entry/command_line.h"
#include "entry/program_version.h"
#include "win32/module_resources.h"

#include <cstdio>
#include <cstring>

namespace {

constexpr int kCannotStartStatus = 1;
constexpr int kUsageStatus = 2;

const char *ProgramName(const char *argv0) {
    if (argv0 == nullptr || *argv0 == '\0')
        return "program";
    const char *slash = std::strrchr(argv0, '/');
    return slash != nullptr ? slash + 1 : argv0;
}

int Fail(const char *argv0, const std::string &why) {
    std::fprintf(stderr, "%s: %s\n", ProgramName(argv0), why.c_str());
    return kCannotStartStatus;
}

} // namespace

int main(int argc, char **argv) {
    const char *argv0 = argc > 0 ? argv[0] : nullptr;
    const std::string name = ProgramName(argv0);
    win32::CommandLine line = win32::ReadCommandLine(argc, argv);
    switch (line.request) {
    case win32::CommandLine::kHelp:
        std::fputs(win32::HelpText(name).c_str(), stdout);
        return std::fflush(stdout) == 0 ? 0 : 1;
    case win32::CommandLine::kUsageError:
        std::fprintf(stderr, "%s: unknown argument '%s'; %s\n", name.c_str(),
                     line.wrongArgument.c_str(), win32::UsageLine(name).c_str());
        return kUsageStatus;
    default:
        break;
    }
    // Resources embedded in the program were registered before main; a
    // damaged image registered nothing, and the program cannot run without.
    std::string resources = win32::ModuleResourcesError();
    if (!resources.empty())
        return Fail(argv0, "the program's resources cannot be read: " + resources);
    if (line.request == win32::CommandLine::kVersion) {
        std::string error;
        std::string version = win32::ProgramFileVersion(&error);
        if (version.empty())
            return Fail(argv0, error);
        std::printf("%s %s\n", name.c_str(), version.c_str());
        return std::fflush(stdout) == 0 ? 0 : 1;
    }

    // Says why there is no terminal to draw on, as WhyNoTerminal() would.
    std::string error;
    std::shared_ptr<console::TerminalDisplay> display = console::terminal::TakeTerminal(&error);
    if (!display)
        return Fail(argv0, error);
    // The console owns it from here on: both its output and its input.
    console::SetConsole(display, display);
    display.reset();

    static WCHAR emptyCommandLine[] = {0};
    int result = WinMain(GetModuleHandleW(nullptr), nullptr, emptyCommandLine, SW_SHOW);

    console::SetConsole(nullptr, nullptr); // the display gives the terminal back
    console::terminal::GiveTerminalBack();
    return result;
}
