#pragma once
// The parser of the T-matrix format on any line source, and the unit conversions of the
// model it reads.
#include <cstdint>
#include <string>
#include <vector>

#include "state/state.h"
#include "fit/tmatrix_text.h"

namespace qfv {

enum class TmatrixReadStatus { kOk, kBadInput, kFormatError };

struct TmatrixRead {
  TmatrixReadStatus status = TmatrixReadStatus::kOk;
  // A coefficient line held no number (the caller's failure flag).
  bool numberMissing = false;
  // The records of the working copy, as far as the text was read.
  std::vector<std::string> copy;
};

struct ReadScale {
  float calFactor = 1.0f;
  float calCentre = 0.0f;
  bool intensityMode = false;
  // The coefficients stay in the file's units, for convertToChannelUnits later.
  bool fileUnits = false;
};

// Reads a T-matrix text into model, in channel units. An invalid header leaves the model
// untouched; a format error leaves what was read up to it. freeCount is set once the
// background blocks have been read.
TmatrixRead readTmatrixText(LineSource& in, FitModel& model, int32_t& freeCount, const ReadScale& scale);

// The coefficients of a model read in file units, in channel units (as a read with scale).
void convertToChannelUnits(FitModel& model, const ReadScale& scale);

// The constant parts of a freshly read model: zero, positions at the centre channel.
void resetConstantParts(FitModel& model, float calCentre);

}  // namespace qfv
