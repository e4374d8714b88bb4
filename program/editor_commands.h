#pragma once
// The spectrum editor's operations on a session: the title, zeroing an interval, reversing
// around a channel, cutting off the end and dividing a double spectrum. Their dialogs ask
// the questions and call these with the answers.
#include <cstdint>
#include <string>
#include <vector>

#include "state/state.h"

namespace qfv {

struct TitleRequest {
  Title title;
};
struct TitleOutcome {
  enum class Status { kChanged };
  Status status = Status::kChanged;
};
TitleOutcome setTitle(Session& s, const TitleRequest& r);

// Channels first..last, 1-based, both inclusive.
struct ZeroIntervalRequest {
  int32_t first = 0;
  int32_t last = 0;
};
struct ZeroIntervalOutcome {
  // kOutsideSpectrum: first not in 1..N or last not in first..N; nothing changed.
  enum class Status { kZeroed, kOutsideSpectrum };
  Status status = Status::kZeroed;
};
ZeroIntervalOutcome zeroInterval(Session& s, const ZeroIntervalRequest& r);

struct ReverseRequest {
  float centre = 0.0f;  // a channel position, rounded to half channels
};
struct ReverseOutcome {
  // kCentreOutside: the rounded centre is not within 0.5..N + 0.5; kTooLong: more channels
  // than the array holds. Nothing is changed for either.
  enum class Status { kReversed, kCentreOutside, kTooLong };
  Status status = Status::kReversed;
  float centreUsed = 0.0f;  // the centre after rounding
};
ReverseOutcome reverseSpectrum(Session& s, const ReverseRequest& r);
// Whether a reversal around this centre is defined on n channels (the centre dialog asks
// again when it is not).
bool reversibleCentre(float centre, int32_t n);

struct CutOffEndRequest {
  int32_t lastToKeep = 0;  // 0 keeps the current count
};
struct CutOffEndOutcome {
  // kRefused: above the current count or below 0; nothing changed.
  enum class Status { kCut, kRefused };
  Status status = Status::kCut;
};
CutOffEndOutcome cutOffEnd(Session& s, const CutOffEndRequest& r);

struct DivideOutcome {
  // kTooShort: fewer than two channels; kAlreadyDivided: the halves are ratios and errors
  // already. Nothing is changed for either.
  enum class Status { kDivided, kTooShort, kAlreadyDivided };
  Status status = Status::kDivided;
  // False when the mean ratio of the ends could not serve as a divisor: the ratios stay unscaled.
  bool scaled = false;
  std::vector<std::string> messages;
};
// Divides the first half of the channels by the second; takes no answers.
DivideOutcome divideDoubleSpectrum(Session& s);

}  // namespace qfv
