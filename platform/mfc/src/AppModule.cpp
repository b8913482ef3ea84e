// The program's entry point belongs to the framework: it hands over to
// AfxWinMain. Kept in a file of its own so that only a program, never a test
// with its own main, links it.
#include <afxwin.h>

extern "C" int WINAPI WinMain(HINSTANCE hInstance, HINSTANCE hPrevInstance, LPWSTR lpCmdLine,
                              int nShowCmd) {
    return AfxWinMain(hInstance, hPrevInstance, lpCmdLine, nShowCmd);
}
