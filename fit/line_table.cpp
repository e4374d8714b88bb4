/*
 * Turns parameter values into the line table: each entry is a constant plus the T-matrix
 * coefficients times the values. The functions that fill the table use the model's counts as loop
 * bounds without testing them, so a model that may be damaged has to pass modelWithinCapacity
 * first.
 */
#include "fit/line_table.h"

namespace qfv {

namespace {

// const(i) + sum over j of matrix(i, j) * values(j), added in ascending j.
float lineValue(const std::array<float, kMaxLines * kMaxPerKind>& matrix, float constant, int line,
                const float* values, int count) {
  float s = constant;
  for (int j = 1; j <= count; ++j) s += matrix[FitModel::at(line, j)] * values[j - 1];
  return s;
}

}  // namespace

// Flags must be exactly 0 or 1, because modelParamCount adds them up while the table tests them
// against 1: a flag of 2 would count two parameters and take no value.
bool modelWithinCapacity(const FitModel& model) {
  auto flag = [](int32_t f) { return f == 0 || f == 1; };
  auto count = [](int32_t n) { return n >= 0 && n <= kMaxPerKind; };
  return flag(model.hasCurvature) && flag(model.hasSlope) && flag(model.hasBaseLine) &&
         count(model.ampParamCount) && count(model.posParamCount) && count(model.widthParamCount) &&
         model.lineCount >= 1 && model.lineCount <= kMaxLines;
}

int32_t modelParamCount(const FitModel& model) {
  return model.hasCurvature + model.hasSlope + model.hasBaseLine + model.ampParamCount +
         model.posParamCount + model.widthParamCount;
}

void computeLineTable(const FitModel& model, const float* values, LineTable& table) {
  int k = 0;
  table[kCurvatureSlot] = model.curvatureConst;
  if (model.hasCurvature == 1) table[kCurvatureSlot] += values[k++] * model.curvatureCoef;
  table[kSlopeSlot] = model.slopeConst;
  if (model.hasSlope == 1) table[kSlopeSlot] += values[k++] * model.slopeCoef;
  table[kBaseLineSlot] = model.baseLineConst;
  if (model.hasBaseLine == 1) table[kBaseLineSlot] += values[k++] * model.baseLineCoef;
  // k has moved past the free background terms only. With slope and base line free and three
  // amplitude parameters, amplitudes start at values[2] and positions at values[5].
  const float* amplitudes = values + k;
  const float* positions = amplitudes + model.ampParamCount;
  const float* widths = positions + model.posParamCount;
  for (int i = 1; i <= model.lineCount; ++i) {
    float* slot = table.data() + lineSlot(i);
    slot[0] = lineValue(model.amplitudeMatrix, model.amplitudeConst[i - 1], i, amplitudes, model.ampParamCount);
    slot[1] = lineValue(model.positionMatrix, model.positionConst[i - 1], i, positions, model.posParamCount);
    slot[2] = lineValue(model.widthMatrix, model.widthConst[i - 1], i, widths, model.widthParamCount);
  }
}

void computeLineTable(const FitModel& model, FitResult& result) {
  computeLineTable(model, result.paramValues.data(), result.lineTable);
}

// The comparison is exact: -0.0 counts as zero, a tiny width or a NaN does not.
int32_t firstZeroWidthLine(const FitModel& model, const LineTable& table) {
  for (int i = 1; i <= model.lineCount; ++i)
    if (table[lineSlot(i) + 2] == 0.0f) return i;
  return 0;
}

}  // namespace qfv
