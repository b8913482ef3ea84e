/*
 * Finds out why the program cannot run full screen and says so as text, with an empty string
 * meaning no obstacle; the fuller check runs the device check first, so TERM is set when terminfo
 * looks it up.
 */
#include "console/terminal_check.h"

#include <cstdlib>
#include <unistd.h>
// Last: it defines terminfo names as macros.
#include "terminfo.h"

namespace console {

std::string WhyNoTerminalDevice() {
    if (!::isatty(STDIN_FILENO))
        return "standard input is not a terminal";
    if (!::isatty(STDOUT_FILENO))
        return "standard output is not a terminal";
    const char *type = std::getenv("TERM");
    if (type == nullptr || *type == '\0')
        return "TERM is not set";
    return {};
}

std::string WhyNoTerminal() {
    if (std::string why = WhyNoTerminalDevice(); !why.empty())
        return why;
    const char *type = std::getenv("TERM");

    // setupterm only reads the terminal's description; nothing is written.
    int status = 0;
    // With a status pointer given, setupterm reports failure by its return value instead of
    // printing a message and ending the program.
    if (setupterm(type, STDOUT_FILENO, &status) != 0) {
        if (status == -1)
            return "the terminfo database cannot be found";
        return std::string("terminal type '") + type + "' is unknown to terminfo";
    }
    char *cup = tigetstr("cup");
    // tigetstr gives null for an absent capability and -1 for a name that is no string capability.
    bool addressable = cup != nullptr && cup != reinterpret_cast<char *>(-1);
    del_curterm(cur_term);
    if (!addressable)
        return std::string("terminal type '") + type + "' cannot place the cursor";
    return {};
}

} // namespace console
