#include "fit/tmatrix_reader.h"

#include <algorithm>

#include "io/number_io.h"  // parseNumber only: the typed-number rule the file shares
#include "io/unit.h"

namespace qfv {

namespace {

// A coefficient line: a number the working copy can hold.
bool readCoefficient(LineSource& in, float& value) {
  std::string line;
  return in.next(line) && parseNumber(line, value, false) && fitsCopy(value);
}

}  // namespace

void resetConstantParts(FitModel& model, float calCentre) {
  model.curvatureConst = 0.0f;
  model.slopeConst = 0.0f;
  model.baseLineConst = 0.0f;
  const int lines = std::clamp(model.lineCount, 0, kMaxLines);
  for (int i = 0; i < lines; ++i) {
    model.positionConst[i] = calCentre;
    model.amplitudeConst[i] = 0.0f;
    model.widthConst[i] = 0.0f;
  }
}

void convertToChannelUnits(FitModel& model, const ReadScale& scale) {
  const float s = scale.calFactor;
  const bool intensity = scale.intensityMode;
  if (model.hasCurvature == 1) model.curvatureCoef = toChannelUnits(CoefKind::kCurvature, model.curvatureCoef, s, intensity);
  if (model.hasSlope == 1) model.slopeCoef = toChannelUnits(CoefKind::kSlope, model.slopeCoef, s, intensity);
  if (model.hasBaseLine == 1) model.baseLineCoef = toChannelUnits(CoefKind::kBaseLine, model.baseLineCoef, s, intensity);
  const int lines = std::clamp(model.lineCount, 0, kMaxLines);
  struct Kind {
    int32_t count;
    float* matrix;
    CoefKind kind;
  };
  const Kind kinds[] = {{model.ampParamCount, model.amplitudeMatrix.data(), CoefKind::kAmplitude},
                        {model.posParamCount, model.positionMatrix.data(), CoefKind::kPosition},
                        {model.widthParamCount, model.widthMatrix.data(), CoefKind::kWidth}};
  for (const Kind& kind : kinds)
    for (int j = 1; j <= std::clamp(kind.count, 0, kMaxPerKind); ++j)
      for (int i = 0; i < lines; ++i) {
        float& v = kind.matrix[FitModel::at(1, j) + i];
        v = toChannelUnits(kind.kind, v, s, intensity);
      }
}

TmatrixRead readTmatrixText(LineSource& in, FitModel& model, int32_t& freeCount, const ReadScale& scale) {
  TmatrixRead r;
  auto formatError = [&r](bool numberMissing) {
    r.status = TmatrixReadStatus::kFormatError;
    r.numberMissing = numberMissing;
    return r;
  };
  std::string line;
  TmatrixHeader h;
  for (int32_t& item : h.v) {
    float x = 0.0f;
    if (!in.next(line) || !parseNumber(line, x, false)) return formatError(false);
    item = headerInteger(x);
  }
  if (!h.valid()) {
    r.status = TmatrixReadStatus::kBadInput;
    return r;
  }
  h.storeInto(model);
  for (int32_t item : h.v) r.copy.push_back(copyInteger(item));

  if (!readTextLine(in, model.tmatrixTitle)) return formatError(false);
  r.copy.push_back(model.tmatrixTitle.str());
  resetConstantParts(model, scale.calCentre);

  const float s = scale.calFactor;
  int k = 0;
  struct Background {
    int32_t flag;
    float& coef;
    CoefKind kind;
  };
  const Background backgrounds[] = {{model.hasCurvature, model.curvatureCoef, CoefKind::kCurvature},
                                    {model.hasSlope, model.slopeCoef, CoefKind::kSlope},
                                    {model.hasBaseLine, model.baseLineCoef, CoefKind::kBaseLine}};
  for (const Background& b : backgrounds) {
    if (b.flag != 1) continue;
    ParamName& name = model.paramNames[k++];
    if (!readTextLine(in, name)) return formatError(false);
    r.copy.push_back(name.str());
    float x = 0.0f;
    if (!readCoefficient(in, x)) return formatError(true);
    r.copy.push_back(copyCoefficient(x));
    b.coef = scale.fileUnits ? x : toChannelUnits(b.kind, x, s, scale.intensityMode);
  }
  freeCount = h.paramCount();

  struct Kind {
    int32_t count;
    float* matrix;
    CoefKind kind;
  };
  const Kind kinds[] = {{model.ampParamCount, model.amplitudeMatrix.data(), CoefKind::kAmplitude},
                        {model.posParamCount, model.positionMatrix.data(), CoefKind::kPosition},
                        {model.widthParamCount, model.widthMatrix.data(), CoefKind::kWidth}};
  for (const Kind& kind : kinds) {
    for (int j = 1; j <= kind.count; ++j) {
      ParamName& name = model.paramNames[k++];
      if (!readTextLine(in, name)) return formatError(false);
      r.copy.push_back(name.str());
      float* column = kind.matrix + FitModel::at(1, j);
      for (int i = 0; i < model.lineCount; ++i)
        if (!readCoefficient(in, column[i])) return formatError(true);
      for (int i = 0; i < model.lineCount; ++i) {
        r.copy.push_back(copyCoefficient(column[i]));
        if (!scale.fileUnits) column[i] = toChannelUnits(kind.kind, column[i], s, scale.intensityMode);
      }
    }
  }

  if (!in.next(line)) return formatError(false);
  const std::string marker = endMarkerField(line);
  r.copy.push_back(marker);
  if (marker != kCopyEndMarker) return formatError(false);
  return r;
}

}  // namespace qfv
