#pragma once
// The one place that includes curses: the wide-character interface of ncursesw.
#ifndef NCURSES_NOMACROS
#define NCURSES_NOMACROS 1  // real functions, so clear() or erase() members stay untouched
#endif
#ifndef NCURSES_WIDECHAR
#define NCURSES_WIDECHAR 1
#endif
#include <curses.h>
