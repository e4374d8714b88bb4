#pragma once
// The real terminal: shows the virtual PC's screen through curses, centred, and turns the
// keys typed into PC key codes.
//
//   if (TerminalFrontEnd::available()) {
//     TerminalFrontEnd fe;            // takes over the terminal
//     resetPc(&fe);
//     ProgramExit e = runProgram();
//     resetPc(nullptr);
//     fe.finish(e.farewell);          // terminal back, last words shown on it
//   }
//
// The terminal is given back on every way out: finish() or the destructor, std::exit,
// and the fatal signals (the modes are restored, then the signal takes its course).
#include <cstdint>
#include <deque>
#include <memory>
#include <stdexcept>
#include <string>

#include "platform/pc.h"

namespace qfv {

// The terminal went away while the program waited for a key (hang-up, closed input).
class TerminalLost : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

class TerminalFrontEnd : public FrontEnd {
 public:
  // True when stdin and stdout are terminals that curses knows (TERM has a description) and
  // that can address the cursor.
  static bool available();
  // Why the terminal cannot be used, as a sentence for the user; "" when it can.
  static std::string unavailableReason();

  // Starts curses; throws std::runtime_error when the terminal cannot be used.
  TerminalFrontEnd();
  ~TerminalFrontEnd() override;
  TerminalFrontEnd(const TerminalFrontEnd&) = delete;
  TerminalFrontEnd& operator=(const TerminalFrontEnd&) = delete;

  void waitForKeys(std::deque<uint16_t>& queue) override;
  void pollKeys(std::deque<uint16_t>& queue) override;
  void present() override;
  void suspend() override;
  void resume() override;
  void videoChanged() override;

  // Ends curses and gives the terminal back; then writes text (PC characters, e.g. the
  // good-bye lines) on the terminal's own screen, which curses' screen had covered.
  // Afterwards every call is ignored.
  void finish(const std::string& farewell = "");

  struct State;

 private:
  std::unique_ptr<State> state_;
};

}  // namespace qfv
