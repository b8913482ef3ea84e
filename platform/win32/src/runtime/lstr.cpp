// lstrlenW and lstrcpynW, the kernel's string helpers.
#include <windows.h>

extern "C" int WINAPI lstrlenW(LPCWSTR lpString) {
    if (lpString == nullptr)
        return 0;
    int length = 0;
    while (lpString[length] != 0)
        ++length;
    return length;
}

// Copies at most iMaxLength - 1 units and always terminates the copy, so a
// destination of iMaxLength units is never overrun, whatever the source.
extern "C" LPWSTR WINAPI lstrcpynW(LPWSTR lpString1, LPCWSTR lpString2, int iMaxLength) {
    if (lpString1 == nullptr || lpString2 == nullptr)
        return nullptr;
    if (iMaxLength <= 0)
        return lpString1;
    int i = 0;
    for (; i < iMaxLength - 1 && lpString2[i] != 0; ++i)
        lpString1[i] = lpString2[i];
    lpString1[i] = 0;
    return lpString1;
}
