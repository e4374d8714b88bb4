#include "fit/parameter_entry.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <utility>

#include "fit/line_table.h"

namespace qfv {

namespace {

using FullValues = std::array<float, kMaxParams>;

// One value per parameter of the model as read, by full index: the free values at their
// indices, then the stored fixed values in turn for every other index.
void buildFullValues(const FitResult& fr, FullValues& full) {
  full.fill(1.0e-10f);
  std::array<bool, kMaxParams + 1> isFree{};
  const int32_t freeCount = std::clamp(fr.freeCount, 0, kMaxParams);
  for (int k = 1; k <= freeCount; ++k) {
    const int32_t index = fr.paramIndex[k - 1];
    if (index < 1 || index > kMaxParams) continue;
    full[index - 1] = fr.paramValues[k - 1];
    isFree[index] = true;
  }
  int m = 1;
  for (int j = 1; j <= kMaxParams; ++j)
    if (!isFree[j]) full[j - 1] = fr.paramValues[kMaxParams - m++];
}

void heading(ParameterAnswers& answers, const std::string& text) {
  answers.say(" ");
  answers.say(text);
  answers.say(" ");
}

// The lines and background of the fixed parameters alone become the constant parts.
void foldFixedContributions(FitModel& fm, FitResult& fr) {
  computeLineTable(fm, fr);
  const LineTable& table = fr.lineTable;
  fm.curvatureConst = table[kCurvatureSlot];
  fm.slopeConst = table[kSlopeSlot];
  fm.baseLineConst = table[kBaseLineSlot];
  const int lines = std::clamp(fm.lineCount, 0, kMaxLines);
  for (int i = 1; i <= lines; ++i) {
    fm.amplitudeConst[i - 1] = table[lineSlot(i)];
    fm.positionConst[i - 1] = table[lineSlot(i) + 1];
    fm.widthConst[i - 1] = table[lineSlot(i) + 2];
  }
}

// Pass 1 asks for every value with nothing fixed; pass 2 asks which parameters to fix and
// for their values.
void runPass(Session& s, ParameterAnswers& answers, int pass) {
  FitResult& fr = s.fitResult;
  FullValues full;
  buildFullValues(fr, full);

  int32_t n = 0;
  if (pass == 2) {
    const int32_t total = std::clamp(fr.freeCount, 0, kMaxParams);
    n = answers.fixCount(total);
    if (n == 0) answers.say(" No param fixed");
    for (int j = 1; j <= n; ++j) fr.paramIndex[j - 1] = answers.fixIndex(j, total, fr);
    std::sort(fr.paramIndex.begin(), fr.paramIndex.begin() + n);
    for (int j = 1; j <= n; ++j) fr.fixedNames[j - 1] = s.fitModel.paramNames[fr.paramIndex[j - 1] - 1];
  }
  fr.fixedCount = n;
  std::fill(fr.paramIndex.begin() + n, fr.paramIndex.end(), 0);

  resetConstantParts(s.fitModel, s.calibration.calCentre);
  if (n > 0) {
    answers.rebuild(s);
    heading(answers, " Enter values for fixed parameters (RETURN to keep)");
    for (int k = 1; k <= n; ++k) {
      fr.paramValues[k - 1] = full[fr.paramIndex[k - 1] - 1];
      answers.value(k, true, s.fitModel, fr);
    }
    foldFixedContributions(s.fitModel, fr);
  }

  // The m-th fixed value goes to entry 124 - m.
  for (int k = 1; k <= 61; ++k) std::swap(fr.paramValues[k - 1], fr.paramValues[kMaxParams - k]);
  // Free indices fill the list from its end, then the list is turned round: entries 1..
  // hold the free indices ascending and entry 124 - m the m-th fixed index.
  int m = 1;
  int place = 1;
  for (int32_t j = 1; j <= kMaxParams; ++j) {
    if (m <= kMaxParams && fr.paramIndex[m - 1] == j) ++m;
    else fr.paramIndex[kMaxParams - place++] = j;
  }
  for (int k = 1; k <= 61; ++k) std::swap(fr.paramIndex[k - 1], fr.paramIndex[kMaxParams - k]);

  answers.rebuild(s);
  if (fr.freeCount == 0) return;
  if (pass == 1) heading(answers, " Enter values for parameters to fit (RETURN to keep)");
  for (int k = 1; k <= std::min(fr.freeCount, kMaxParams); ++k) {
    fr.paramValues[k - 1] = full[fr.paramIndex[k - 1] - 1];
    if (pass == 1) answers.value(k, false, s.fitModel, fr);
  }
}

}  // namespace

void runParameterEntry(Session& s, ParameterAnswers& answers) {
  s.flags.fitDone = false;
  runPass(s, answers, 1);
  runPass(s, answers, 2);
}

void renormalise(Session& s) {
  const FitModel& fm = s.fitModel;
  if (fm.hasBaseLine != 1) return;
  const SpectrumData& spectrum = s.spectrum;
  const auto& counts = spectrum.counts;
  const int first = std::max(spectrum.fitFirst, 1);
  const int last = std::min({spectrum.fitLast, spectrum.channelCount, kMaxChannels});
  float sum = 0.0f;
  int taken = 0;
  for (int ch = first; ch <= last && taken < 5; ++ch)
    if (counts[ch - 1] != 0.0f) {
      sum += counts[ch - 1];
      ++taken;
    }
  taken = 0;
  for (int ch = last; ch >= first && taken < 5; --ch)
    if (counts[ch - 1] != 0.0f) {
      sum += counts[ch - 1];
      ++taken;
    }
  const int curvature = fm.hasCurvature == 1 ? 1 : 0;
  const int slope = fm.hasSlope == 1 ? 1 : 0;
  const int kb = curvature + slope + 1;
  auto& values = s.fitResult.paramValues;
  if (std::fabs(sum) <= 0.001f || std::fabs(fm.baseLineCoef) <= 0.001f || std::fabs(values[kb - 1]) <= 0.001f) return;
  const float newBase = sum / 10.0f / (fm.baseLineCoef + 1.0e-11f);
  const float ratio = newBase / values[kb - 1];
  if (curvature == 1) values[0] *= ratio;
  if (slope == 1) values[curvature + slope - 1] *= ratio;
  const int amplitudes = std::clamp(fm.ampParamCount, 0, kMaxPerKind);
  for (int k = kb + 1; k <= kb + amplitudes; ++k) values[k - 1] *= ratio;
  values[kb - 1] = newBase;
}

}  // namespace qfv
