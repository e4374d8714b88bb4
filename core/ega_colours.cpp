// The EGA colour code with new digits put in.
#include "core/ega_colours.h"

#include <cstddef>

namespace qfv {

int32_t egaColourDigit(int32_t code, int i) {
  return static_cast<int32_t>((static_cast<uint32_t>(code) >> (4 * i)) & 15u);
}

EgaColoursOutcome composeEgaColours(int32_t code, const EgaColoursRequest& r) {
  // Digit arithmetic on the unsigned word keeps the digits above the fifth as they are.
  const uint32_t old = static_cast<uint32_t>(code);
  uint32_t composed = old;
  for (int i = 0; i < kEgaColourCount; ++i) {
    const uint32_t weight = 1u << (4 * i);
    const uint32_t digit = (old >> (4 * i)) & 15u;
    const int32_t v = r.answers[static_cast<size_t>(i)];
    if (v != 0) composed = composed - digit * weight + static_cast<uint32_t>(v) * weight;
  }
  return {static_cast<int32_t>(composed)};
}

}  // namespace qfv
