#include "platform/terminal/terminal_caps.h"

#include <unistd.h>

#include "platform/terminal/provide_curses.h"
#include <term.h>

namespace qfv::term {

bool terminalKnown() {
  // With a curses screen already set up the terminal is known; a probe would replace it.
  if (cur_term != nullptr) return true;
  int error = 0;
  if (setupterm(nullptr, STDOUT_FILENO, &error) != OK) return false;
  TERMINAL* probe = set_curterm(nullptr);
  del_curterm(probe);
  return true;
}

bool terminalAddressable() {
  if (cur_term != nullptr) return !terminalString("cup").empty();
  int error = 0;
  if (setupterm(nullptr, STDOUT_FILENO, &error) != OK) return false;
  const bool addressable = !terminalString("cup").empty();
  TERMINAL* probe = set_curterm(nullptr);
  del_curterm(probe);
  return addressable;
}

std::string terminalString(const char* capability) {
  const char* s = tigetstr(capability);
  if (s == nullptr || s == reinterpret_cast<const char*>(-1)) return {};
  return s;
}

}  // namespace qfv::term
