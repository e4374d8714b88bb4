#pragma once
// What the terminal description says, kept apart because <term.h> defines many short macros.
#include <string>

namespace qfv::term {

// True when TERM names a terminal with a description (no curses screen needed).
bool terminalKnown();
// A string capability of the current terminal ("" when it has none).
std::string terminalString(const char* capability);

}  // namespace qfv::term
