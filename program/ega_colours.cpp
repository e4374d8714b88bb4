// The EGA colour code with new digits put in.
#include "program/ega_colours.h"

#include <cstddef>

#include "display/adapter.h"

namespace qfv {

int32_t egaColourDigit(int32_t code, int i) { return hexDigit(code, i); }

EgaColoursOutcome composeEgaColours(int32_t code, const EgaColoursRequest& r) {
  // The digits' own sum: nothing above the spectrum's quotient is left to keep; a sum past
  // 32 bits wraps as the program's integer would.
  int64_t composed = 0;
  int64_t weight = 1;
  for (int i = 0; i < kEgaColourCount; ++i) {
    const int32_t v = r.answers[static_cast<size_t>(i)];
    composed += static_cast<int64_t>(v != 0 ? v : egaColourDigit(code, i)) * weight;
    weight *= 16;
  }
  return {static_cast<int32_t>(composed)};
}

}  // namespace qfv
