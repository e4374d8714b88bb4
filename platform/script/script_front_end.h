#pragma once
// Front end for tests: keys come from a script, the screen is read back from the virtual PC.
#include <cstdint>
#include <deque>
#include <string>
#include <vector>

#include "platform/pc.h"

namespace qfv {

class ScriptFrontEnd : public FrontEnd {
 public:
  explicit ScriptFrontEnd(std::vector<uint16_t> keys = {}) : script_(keys.begin(), keys.end()) {}
  void add(uint16_t key) { script_.push_back(key); }
  void add(const std::string& typed) {
    for (unsigned char c : typed) script_.push_back(c);
  }
  size_t remaining() const { return script_.size(); }

  void waitForKeys(std::deque<uint16_t>& queue) override;
  void pollKeys(std::deque<uint16_t>& queue) override;
  // Number of times the program waited for a key (each wait takes one key).
  int waits() const { return waits_; }
  // A poll that finds no key returns nothing; tests that need "a key is pressed while the
  // program polls" set this so pollKeys hands the next scripted key over.
  bool deliverOnPoll = false;

 private:
  std::deque<uint16_t> script_;
  int waits_ = 0;
};

// Parses a key script: plain text is typed as it stands; <F1>..<F10>, <ESC>, <ENTER>, <BS>,
// <TAB>, <SPACE>, <UP>, <DOWN>, <LEFT>, <RIGHT>, <HOME>, <END>, <PGUP>, <PGDN>, <INS>, <DEL>,
// <C-LEFT>, <C-RIGHT>, <C-C>, <A-x> (Alt+letter), <LT> ('<') and <0xHHHH> name single keys;
// a newline is ENTER.
std::vector<uint16_t> parseKeyScript(const std::string& script);

}  // namespace qfv
