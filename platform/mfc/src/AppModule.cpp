// The program's entry point belongs to the framework: it hands over to
// AfxWinMain. Kept in a file of its own so that only a program, never a test
// with its own main, links it.
#include <afxwin.h>

extern "C" int WINAPI _tWinMain(HINSTANCE hInstance, HINSTANCE hPrevInstance, LPTSTR lpCmdLine,
                                int nShowCmd) {
    return AfxWinMain(hInstance, hPrevInstance, lpCmdLine, nShowCmd);
}
