// A program on the terminal window system with no resources at all: asked
// for its version, the entry point says it has no version resource.
#include <windows.h>

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPWSTR, int) {
    return 0;
}
