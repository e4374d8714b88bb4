#pragma once
// The virtual PC: the state the program's DOS and BIOS calls work on, and the front end
// that shows it and feeds it keys.
#include <cstdint>
#include <deque>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/text_screen.h"

namespace qfv {

class FrontEnd {
 public:
  virtual ~FrontEnd() = default;
  // Shows the current state and blocks until at least one key has been queued.
  virtual void waitForKeys(std::deque<uint16_t>& queue) = 0;
  // Queues the keys that are ready, without waiting.
  virtual void pollKeys(std::deque<uint16_t>& queue) = 0;
  // Shows the current state now (called where the program would otherwise look frozen).
  virtual void present() {}
  // Hands the terminal to a child program and takes it back afterwards.
  virtual void suspend() {}
  virtual void resume() {}
  // Called when the program leaves a graphics mode or changes the video state.
  virtual void videoChanged() {}
};

// A script front end raises this when the program waits for a key and none are left.
class ScriptExhausted : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

struct Pc {
  TextScreen screen;
  std::deque<uint16_t> keys;
  FrontEnd* frontEnd = nullptr;

  uint16_t readKey();
  bool keyAvailable();
  void flushKeyboard();
  void present() {
    if (frontEnd) frontEnd->present();
  }
};

Pc& pc();
// A fresh machine, every device the machine owns at its start (tests and start-up): a blank
// text screen and no keys, the given front end, text mode with nothing drawn, no serial
// device open and the BIOS time-outs at their start, every drive at its root with C: current
// (the drive map stays as set), the host's clock. The printers keep nothing between reports.
void resetPc(FrontEnd* frontEnd);

}  // namespace qfv
