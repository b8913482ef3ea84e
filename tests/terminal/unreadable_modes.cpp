// Preloaded into the program: the terminal's modes cannot be read, although
// it is a terminal (isatty asks the kernel itself, not through this name).
#include <cerrno>
#include <termios.h>

extern "C" int tcgetattr(int, struct termios *) {
    errno = EIO;
    return -1;
}
