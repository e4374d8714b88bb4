// The number reader: its parsing rule on a line, and the whole reader with the bytes typed
// as keys at the console (line editing included).
#include <cmath>

#include "console/widgets.h"
#include "dialogs/working_forms.h"
#include "fuzz/support/fuzz_support.h"
#include "platform/keys.h"

using namespace qfv;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view line(reinterpret_cast<const char*>(data), size);
  for (bool keep : {false, true}) {
    float value = 12.5f;
    if (parseNumber(line, value, keep))
      fuzz::require(std::isfinite(value), "a number read is finite");
    else
      fuzz::require(value == 12.5f, "a refused number leaves the value");
  }

  std::vector<uint16_t> keys;
  // A zero byte introduces an extended key: the next byte is its scan code.
  for (size_t i = 0; i < size; ++i) {
    if (data[i] != 0) keys.push_back(data[i]);
    else if (++i < size) keys.push_back(static_cast<uint16_t>(data[i] << 8));
  }
  keys.push_back(key::kEnter);
  fuzz::FreshPc pc(keys);
  float value = 7.0f;
  bool error = false;
  fuzz::untilKeysRunOut([&] { readNumber(value, true, 0, error); });
  fuzz::require(std::isfinite(value), "a typed number is finite");
  if (error) fuzz::require(value == 7.0f, "a refused typed number leaves the value");
  return 0;
}
