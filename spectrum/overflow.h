#pragma once
// Adding back the multiples of the overflow limit that an analyser's channel registers lost.
#include <cstdint>

namespace qfv {

// Full: every channel gains overflows x limit. Partial: channel 1 gains overflows x limit,
// and a jump of more than 0.75 x limit between uncorrected neighbours counts one wrap more
// (a fall) or one fewer (a rise) from there on.
void applyOverflowCorrection(float limit, int32_t overflows, bool partial);

}  // namespace qfv
