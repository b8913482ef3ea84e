// ncurses with its wide-character API and without its function-like macros
// (move, clear, timeout, ...), which would collide with C++ names.
#pragma once

#ifndef NCURSES_WIDECHAR
#define NCURSES_WIDECHAR 1
#endif
#define NCURSES_NOMACROS
#include <curses.h>
