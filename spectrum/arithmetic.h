#pragma once
// Combining spectra: a second spectrum times a factor plus a constant added to the current
// one, or the factor and constant applied to the current spectrum alone.
#include <cstdint>
#include <optional>
#include <string>

#include "state/state.h"
#include "spectrum/spectrum_reader.h"

namespace qfv {

// values(i) := values(i) x factor + constant for i = 1..count, the product rounded before
// the sum; false, with nothing changed, when a result is not a finite real.
bool scaleAndShift(ChannelCounts& values, int32_t count, float factor, float constant);

// Without a second file the factor and constant act on the current spectrum alone.
struct StripRequest {
  float constant = 0.0f;
  float factor = -1.0f;
  std::optional<FileName> secondFile;
};
enum class StripStatus {
  kChanged,      // the spectrum holds the result; fit range and display range set anew
  kReadFailed,   // the second file cannot be read or holds no channel (readerCode says why)
  kOutOfRange,   // a result is not a finite real; nothing changed
};
struct StripOutcome {
  StripStatus status = StripStatus::kChanged;
  int32_t readerCode = 0;
  std::string message;  // empty when changed
  bool changed() const { return status == StripStatus::kChanged; }
};
StripOutcome stripSpectra(Session& s, const StripRequest& r);

}  // namespace qfv
