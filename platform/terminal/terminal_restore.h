#pragma once
// Puts the terminal back when the program dies of a signal while curses owns it: the
// saved terminal modes and the terminal's own reset strings, then the signal's default
// action, so the shell gets a usable terminal and the right exit status.
#include <string>

namespace qfv::term {

// Saves the terminal modes of stdin (call before curses changes them).
void rememberTerminalModes();
// Installs the handlers for the fatal signals (once) and arms them with the strings that
// leave curses' screen mode (written as they stand, from the signal handler).
void armTerminalRestore(const std::string& resetSequence);
// While curses does not own the terminal (a child program runs, or curses has ended) the
// handlers only pass the signal on.
void disarmTerminalRestore();
// Puts back the signal actions that were there before armTerminalRestore.
void removeTerminalRestore();

}  // namespace qfv::term
