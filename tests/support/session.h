#pragma once
// Test support: a fresh virtual PC driven by a key script, and the working state at its
// start-up values.
#include <string>

#include "state/state.h"
#include "dialogs/working_forms.h"
#include "io/unit.h"
#include "platform/pc.h"
#include "platform/script/script_front_end.h"

namespace qfv::test {

class Session {
 public:
  // keys in the notation of parseKeyScript ("<F1>", "<ESC>", "12.5\n"...).
  explicit Session(const std::string& keys = "") : frontEnd_(parseKeyScript(keys)) {
    resetPc(&frontEnd_);
    io::closeAll();
    initWorkingState();
  }
  ~Session() {
    io::closeAll();
    resetPc(nullptr);
  }
  Session(const Session&) = delete;
  Session& operator=(const Session&) = delete;

  void type(const std::string& keys) {
    for (uint16_t k : parseKeyScript(keys)) frontEnd_.add(k);
  }
  ScriptFrontEnd& frontEnd() { return frontEnd_; }
  std::string screen() const { return pc().screen.text(); }
  std::string row(int r) const { return pc().screen.rowText(r); }
  bool shows(const std::string& text) const { return screen().find(text) != std::string::npos; }
  // Text at (column, row) of the given length.
  std::string at(int column, int row, size_t length) const {
    return pc().screen.rowText(row).substr(static_cast<size_t>(column), length);
  }
  uint8_t attrAt(int column, int row) const { return pc().screen.cell(column, row).attr; }
  size_t keysLeft() const { return frontEnd_.remaining(); }

 private:
  ScriptFrontEnd frontEnd_;
};

}  // namespace qfv::test
