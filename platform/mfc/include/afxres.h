// Identifiers that resource scripts of framework programs use. Safe to
// include from a resource script.
#pragma once

#include <windows.h>

// A control that is never addressed by its identifier.
#define IDC_STATIC (-1)

// The resource identifier of a module's version block.
#define VS_VERSION_INFO 1

// The caption's OK button of Windows CE. Desktop Windows has no such style
// and draws no such button; the bit is reserved there and left alone.
#ifndef WS_EX_CAPTIONOKBTN
#define WS_EX_CAPTIONOKBTN 0x80000000L
#endif
