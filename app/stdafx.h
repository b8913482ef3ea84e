// The framework headers that every source file of the program includes.
#pragma once

#include <afxwin.h>
