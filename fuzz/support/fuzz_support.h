#pragma once
// Shared pieces of the fuzz targets: a work directory that every DOS drive points at, a
// fresh virtual PC with a few scripted keys, and the checks that make a fault visible.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/script/script_front_end.h"
#include "dialogs/working_forms.h"

namespace qfv::fuzz {

// The run's temporary directory (made on first use, removed at exit); every drive without
// a setting is this directory, so "C:\X" and "X" both name a file in it.
const std::string& workDir();
std::string workPath(std::string_view name);
void writeWorkFile(std::string_view name, std::string_view bytes);
void removeWorkFile(std::string_view name);

// Stops the run with a message when a property does not hold (the fuzzer keeps the input).
void require(bool holds, const char* what);

// Fails when the working state holds a count beyond its fixed capacity: channels, lines,
// parameters of a kind, parameters in all, fixed parameters.
void checkStateLimits(const char* after);

// A fresh virtual PC with the start-up working state, no units open, drives reset to the
// work directory, and the given keys; restored to no front end at the end of the scope.
class FreshPc {
 public:
  explicit FreshPc(const std::vector<uint16_t>& keys = {});
  ~FreshPc();
  FreshPc(const FreshPc&) = delete;
  FreshPc& operator=(const FreshPc&) = delete;
  ScriptFrontEnd& frontEnd() { return frontEnd_; }

 private:
  ScriptFrontEnd frontEnd_;
};

// ENTER and ESC keys enough for the message waits a failed read shows.
std::vector<uint16_t> someKeys(size_t count = 8);

// Runs f; a key script that runs out ends the run as a user walking away would.
template <class F>
bool untilKeysRunOut(F&& f) {
  try {
    f();
    return true;
  } catch (const ScriptExhausted&) {
    return false;
  }
}

// Reads the input front to back: small numbers first, the rest as bytes.
class InputCursor {
 public:
  InputCursor(const uint8_t* data, size_t size) : data_(data), size_(size) {}
  uint8_t byte() { return pos_ < size_ ? data_[pos_++] : 0; }
  // The next bytes as a number, most significant first.
  uint32_t number(int bytes) {
    uint32_t n = 0;
    for (int i = 0; i < bytes; ++i) n = n << 8 | byte();
    return n;
  }
  std::string_view rest() {
    std::string_view r(reinterpret_cast<const char*>(data_) + pos_, size_ - pos_);
    pos_ = size_;
    return r;
  }

 private:
  const uint8_t* data_;
  size_t size_;
  size_t pos_ = 0;
};

}  // namespace qfv::fuzz
