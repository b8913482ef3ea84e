// The terminfo library alone (setupterm, tigetstr, tiparm, tputs): the
// terminal console reads the terminal's description through it and writes
// everything itself, so no curses screen is ever made.
#pragma once

#define NCURSES_NOMACROS
// Last among a file's includes: it defines the capabilities' names
// (columns, lines, ...) as macros.
#include <term.h>
