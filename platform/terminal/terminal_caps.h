#pragma once
// What the terminal description says, kept apart because <term.h> defines many short macros.
#include <string>

namespace qfv::term {

// True when TERM names a terminal with a description (no curses screen needed).
bool terminalKnown();
// True when the terminal can put the cursor at any row and column (it has "cup"); without
// that (TERM=dumb, a printing terminal) the screen would come out as one long line.
bool terminalAddressable();
// A string capability of the current terminal ("" when it has none).
std::string terminalString(const char* capability);

}  // namespace qfv::term
