#pragma once
// Small pieces the spectrum-editing commands share: integer truncation of typed reals,
// half-channel mirror points and keeping the fit range valid.
#include <cstdint>
#include <string>
#include <string_view>

#include "state/state.h"

namespace qfv {

struct SpectrumData;

// INT of a real: truncation toward zero, saturated at the int32_t range.
int32_t truncateToInt(float x);

// A mirror point at half-channel resolution (ties upwards) and the first channel pair it
// exchanges or adds: (c, c + 1) between two channels, (c, c) on channel c.
struct MirrorPoint {
  float point = 0.0f;
  int32_t left = 0;
  int32_t right = 0;
};
MirrorPoint mirrorPoint(float value);

// After a command has set the fit bounds by its rule: the last bound is held within
// 1..channelCount, and a first bound outside 1..fitLast falls back to channel 1.
void keepFitRangeValid(SpectrumData& spectrum);

}  // namespace qfv
