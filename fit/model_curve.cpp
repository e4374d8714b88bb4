/*
 * Evaluates the model at one abscissa from a filled line table, adding the lines to the background
 * in ascending order. The longer form also carries the derivatives by line over to the free
 * parameters through the T-matrix coefficients. Both need the table computed beforehand from the
 * same model.
 */
#include "fit/model_curve.h"

#include <algorithm>

#include "fit/line_shape.h"
#include "fit/normal_equations.h"

namespace qfv {

namespace {

int clampedLines(const FitModel& model) { return std::clamp(model.lineCount, 0, kMaxLines); }
int clampedCount(int32_t n) { return std::clamp(n, 0, kMaxPerKind); }

// sum over lines of matrix(i, j) * derivative(i), in ascending i.
float chainSum(const std::array<float, kMaxLines * kMaxPerKind>& matrix, int j, const float* derivative,
               int lines) {
  float s = 0.0f;
  for (int i = 1; i <= lines; ++i) s += matrix[FitModel::at(i, j)] * derivative[i - 1];
  return s;
}

}  // namespace

ModelValue evaluateModel(const FitModel& model, const LineTable& table, bool intensityMode, float x,
                         bool wantDerivatives, float* d) {
  const int lines = clampedLines(model);
  ModelValue r;
  r.background = table[kCurvatureSlot] * (x * x) + table[kSlopeSlot] * x + table[kBaseLineSlot];
  float y = r.background;
  float da[kMaxLines];
  float dp[kMaxLines];
  float dw[kMaxLines];
  for (int i = 1; i <= lines; ++i) {
    const float* slot = table.data() + lineSlot(i);
    // The line shapes divide by the width, so for a width of 0.0 the terms stay zero and the line
    // adds nothing to the value or to the derivatives.
    LineTerms t{0.0f, 0.0f, 0.0f, 0.0f};
    if (slot[2] != 0.0f)
      t = intensityMode ? intensityLineTerms(slot[0], slot[1], slot[2], x)
                        : amplitudeLineTerms(slot[0], slot[1], slot[2], x);
    y += t.contribution;
    da[i - 1] = t.dAmplitude;
    dp[i - 1] = t.dPosition;
    dw[i - 1] = t.dWidth;
  }
  r.value = y;
  if (!wantDerivatives) return r;
  // The order must be that in which computeLineTable takes the values, and d needs room for every
  // free parameter.
  int k = 0;
  if (model.hasCurvature == 1) d[k++] = model.curvatureCoef * (x * x);
  if (model.hasSlope == 1) d[k++] = model.slopeCoef * x;
  if (model.hasBaseLine == 1) d[k++] = model.baseLineCoef;
  for (int j = 1; j <= clampedCount(model.ampParamCount); ++j) d[k++] = chainSum(model.amplitudeMatrix, j, da, lines);
  for (int j = 1; j <= clampedCount(model.posParamCount); ++j) d[k++] = chainSum(model.positionMatrix, j, dp, lines);
  for (int j = 1; j <= clampedCount(model.widthParamCount); ++j) d[k++] = chainSum(model.widthMatrix, j, dw, lines);
  return r;
}

ModelValue evaluateModel(const FitModel& model, const LineTable& table, bool intensityMode, float x) {
  const int lines = clampedLines(model);
  ModelValue r;
  // Grouped differently from the form with derivatives, so the two may differ in the last bits.
  r.background = (table[kCurvatureSlot] * x + table[kSlopeSlot]) * x + table[kBaseLineSlot];
  float y = r.background;
  for (int i = 1; i <= lines; ++i) {
    const float* slot = table.data() + lineSlot(i);
    if (slot[2] == 0.0f) continue;
    y += intensityMode ? intensityLine(slot[0], slot[1], slot[2], x) : amplitudeLine(slot[0], slot[1], slot[2], x);
  }
  r.value = y;
  return r;
}

}  // namespace qfv
