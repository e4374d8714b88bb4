#pragma once
// Adding back the multiples of the overflow limit that an analyser's channel registers lost.
#include <cstdint>

#include "state/state.h"

namespace qfv {

struct OverflowRequest {
  float limit = 65535.0f;
  int32_t overflows = 0;  // of channel one
  bool partial = false;
};
// Every answer the dialog accepts is corrected; the display range is set anew.
enum class OverflowStatus { kCorrected };
struct OverflowOutcome {
  OverflowStatus status = OverflowStatus::kCorrected;
};

// Full: every channel gains overflows x limit. Partial: channel 1 gains overflows x limit,
// and a jump of more than 0.75 x limit between uncorrected neighbours counts one wrap more
// (a fall) or one fewer (a rise) from there on.
OverflowOutcome correctOverflows(Session& s, const OverflowRequest& r);

}  // namespace qfv
