// Generic-text mappings for a Unicode build, and the C runtime's wide
// functions that the program and its framework use. On the device these come
// from the runtime's stdlib.h and stdio.h; here they are ours, because the
// host's wchar_t functions work on 32-bit characters, not on WCHAR.
#pragma once

#include <stdarg.h>
#include <stddef.h>
#include <windows.h>

#define _T(x) u##x
#define _TEXT(x) u##x

// The program's entry point. This platform's WinMain takes the command line
// as wide text already, as Windows CE's does.
#define _tWinMain WinMain

#ifdef __cplusplus
extern "C" {
#endif

// wcstol with base 10, as the device's 32-bit runtime computes it: leading
// white space, an optional sign, decimal digits up to the first non-digit;
// no number gives 0, and a number beyond the 32-bit range saturates at
// LONG_MIN or LONG_MAX of that runtime.
LONG _wtol(const WCHAR *str);

// Wide formatted printing. The conversions are those of printf (%d %i %u %x
// %X %c %s %f %e %g %p %%, flags, width, precision, h/l/ll/I64 sizes); %s and
// %c take WCHAR text, %hs and %hc byte text. Numbers use "." whatever the
// locale says. _vscwprintf returns the length the result needs, without the
// terminator; _vsnwprintf writes at most count units and returns the length,
// or -1 (with the text cut and unterminated) when it does not fit, as the
// device's runtime does.
int _vscwprintf(const WCHAR *format, va_list args);
int _vsnwprintf(WCHAR *buffer, size_t count, const WCHAR *format, va_list args);
int _snwprintf(WCHAR *buffer, size_t count, const WCHAR *format, ...);

#ifdef __cplusplus
}
#endif

#define _ttol _wtol
#define _vsctprintf _vscwprintf
#define _vsntprintf _vsnwprintf
#define _sntprintf _snwprintf
