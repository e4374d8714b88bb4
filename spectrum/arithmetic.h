#pragma once
// Combining spectra: a second spectrum times a factor plus a constant added to the current
// one, or the factor and constant applied to the current spectrum alone.
#include <cstdint>

#include "spectrum/spectrum_reader.h"

namespace qfv {

// values(i) := values(i) x factor + constant for i = 1..count, the product rounded before
// the sum; false, with nothing changed, when a result is not a finite real.
bool scaleAndShift(ChannelCounts& values, int32_t count, float factor, float constant);

}  // namespace qfv
