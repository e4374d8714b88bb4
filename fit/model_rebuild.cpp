// The model rebuilt from the working copy, keeping only the selected parameters.
#include <algorithm>
#include <string>

#include "fit/parameter_entry.h"
#include "io/format.h"

namespace qfv {

namespace {
constexpr size_t kCoefficientWidth = 18;
constexpr int kCoefficientDecimals = 8;
}  // namespace

// Overwrites model while walking the copy, and keeps a parameter when its full index k is the next
// entry of selection. The selection must therefore ascend: after 3, an entry of 1 is never met and
// blocks those behind it. An error part way leaves the model partly filled.
RebuildStatus rebuildFromCopy(LineSource& in, const std::array<int32_t, kMaxParams>& selection, FitModel& model,
                              const ReadScale& scale) {
  std::string line;
  TmatrixHeader h;
  for (int32_t& item : h.v)
    if (!in.next(line) || !io::readI(line, 6, item)) return RebuildStatus::kError;
  // Checked before anything is stored, since the header's counts bound the loops below.
  if (!h.valid()) return RebuildStatus::kBadInput;
  h.storeInto(model);
  if (!in.next(line)) return RebuildStatus::kError;
  model.tmatrixTitle = line;

  const float s = scale.calFactor;
  int32_t k = 0;  // full index in the copy
  int m = 1;      // next place in the selection, and in the rebuilt model
  // m passes kMaxParams once every place is taken, so it is tested before it is used as an index.
  auto selected = [&]() { return m <= kMaxParams && selection[m - 1] == k; };
  auto readName = [&]() {
    if (!in.next(line)) return false;
    // The name goes to the next free place, where the following name replaces it if this parameter
    // is not kept.
    model.paramNames[std::min(m, kMaxParams) - 1] = line;
    return true;
  };
  auto readCoefficient = [&](float& v) { return in.nextField(kCoefficientWidth, kCoefficientDecimals, v); };

  struct Background {
    int32_t inCopy;
    int32_t& flag;
    float& coef;
    CoefKind kind;
  };
  const Background backgrounds[] = {
      {h.v[TmatrixHeader::kCurvature], model.hasCurvature, model.curvatureCoef, CoefKind::kCurvature},
      {h.v[TmatrixHeader::kSlope], model.hasSlope, model.slopeCoef, CoefKind::kSlope},
      {h.v[TmatrixHeader::kBaseLine], model.hasBaseLine, model.baseLineCoef, CoefKind::kBaseLine}};
  for (const Background& b : backgrounds) {
    if (b.inCopy != 1) continue;
    ++k;
    float x = 0.0f;
    if (!readName() || !readCoefficient(x)) return RebuildStatus::kError;
    // Stored even if the parameter is dropped; the flag of 0 then keeps the coefficient out of the
    // curve.
    b.coef = toChannelUnits(b.kind, x, s, scale.intensityMode);
    b.flag = 0;
    if (selected()) {
      b.flag = 1;
      ++m;
    }
  }

  struct Kind {
    int32_t inCopy;
    int32_t& count;
    float* matrix;
    CoefKind kind;
  };
  const Kind kinds[] = {
      {h.v[TmatrixHeader::kAmplitudes], model.ampParamCount, model.amplitudeMatrix.data(), CoefKind::kAmplitude},
      {h.v[TmatrixHeader::kPositions], model.posParamCount, model.positionMatrix.data(), CoefKind::kPosition},
      {h.v[TmatrixHeader::kWidths], model.widthParamCount, model.widthMatrix.data(), CoefKind::kWidth}};
  for (const Kind& kind : kinds) {
    int c = 1;
    for (int j = 1; j <= kind.inCopy; ++j) {
      ++k;
      if (!readName()) return RebuildStatus::kError;
      // A parameter that is not kept is read into the place of the next one.
      float* column = kind.matrix + FitModel::at(1, c);
      for (int i = 0; i < model.lineCount; ++i) {
        if (!readCoefficient(column[i])) return RebuildStatus::kError;
        column[i] = toChannelUnits(kind.kind, column[i], s, scale.intensityMode);
      }
      // With three parameters in the copy and the first and third selected, column 2 takes the
      // second and then the third, and the count ends as 3 - 1 = 2.
      if (selected()) {
        ++m;
        ++c;
      }
    }
    kind.count = c - 1;
  }

  // Finding the end mark here shows that the walk stayed in step with the records.
  if (!in.next(line) || line.substr(0, 3) != "ETM") return RebuildStatus::kError;
  return RebuildStatus::kOk;
}

RebuildStatus rebuildModel(Session& s, LineSource& copy) {
  const ReadScale scale{s.calibration.calFactor, s.calibration.calCentre, s.spectrum.intensityMode};
  const RebuildStatus status = rebuildFromCopy(copy, s.fitResult.paramIndex, s.fitModel, scale);
  // Taken from the rebuilt model, so it falls to the number kept; it is set even when the rebuild
  // failed.
  s.fitResult.freeCount = TmatrixHeader::of(s.fitModel).paramCount();
  return status;
}

}  // namespace qfv
