#pragma once
// The line table: background coefficients and the amplitude, position and width of every
// line, computed from the parameter values through the T-matrix.
#include <cstdint>

#include "state/state.h"

namespace qfv {

using LineTable = std::array<float, kMaxLineTable>;

// Slots of the table: curvature, slope, base line, then three reals per line.
constexpr int kCurvatureSlot = 0;
constexpr int kSlopeSlot = 1;
constexpr int kBaseLineSlot = 2;
// Slot of the amplitude of line i (1-based); its position and width follow it.
constexpr int lineSlot(int line) { return 3 * line; }

// Counts, flags and line count inside the capacities, so every loop over the model stays in
// its arrays (a model from a damaged status file must not be evaluated).
bool modelWithinCapacity(const FitModel& model);
// The number of free parameters the model's flags and counts give.
int32_t modelParamCount(const FitModel& model);

// Fills table from values (entries 1..freeCount in the order of the model's free parameters).
void computeLineTable(const FitModel& model, const float* values, LineTable& table);
// lineTable of result from its paramValues.
void computeLineTable(const FitModel& model, FitResult& result);

// The first line (1-based) whose width in table is 0.0, or 0 when there is none.
int32_t firstZeroWidthLine(const FitModel& model, const LineTable& table);

}  // namespace qfv
