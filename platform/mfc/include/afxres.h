// Identifiers that resource scripts of framework programs use. Safe to
// include from a resource script.
#pragma once

#include <windows.h>

// A control that is never addressed by its identifier.
#define IDC_STATIC (-1)

// The resource identifier of a module's version block.
#define VS_VERSION_INFO 1
