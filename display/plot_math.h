#pragma once
// Conversions of the plot arithmetic.
#include <cstdint>

namespace qfv {

// Truncation toward zero, held inside the integer range (a NaN gives 0), so that values
// far off the screen still give a row or column off the screen.
inline int32_t truncatedInt(float v) {
  if (v != v) return 0;
  if (v > 1.0e9f) return 1000000000;
  if (v < -1.0e9f) return -1000000000;
  return static_cast<int32_t>(v);
}

}  // namespace qfv
