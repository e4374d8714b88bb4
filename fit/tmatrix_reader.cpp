#include "fit/tmatrix_reader.h"

#include <algorithm>

#include "console/bios.h"
#include "console/file_picker.h"
#include "console/messages.h"
#include "dos/open_file.h"
#include "console/widgets.h"
#include "app/commands.h"
#include "io/unit.h"

namespace qfv {

namespace {

constexpr int kInputUnit = 2;
constexpr int kCopyUnit = 3;

// A coefficient line: a number the working copy can hold.
bool readCoefficient(LineSource& in, float& value) {
  std::string line;
  return in.next(line) && parseNumber(line, value, false) && fitsCopy(value);
}

std::string countedString(const std::string& text) {
  const size_t n = std::min<size_t>(text.size(), 255);
  return std::string(1, static_cast<char>(n)) + text.substr(0, n);
}

std::string fromCounted(const std::string& counted) {
  if (counted.empty()) return {};
  const size_t n = std::min<size_t>(static_cast<unsigned char>(counted[0]), counted.size() - 1);
  return counted.substr(1, n);
}

// The file name without its directory.
std::string nameAfterDirectory(const std::string& path) {
  const size_t cut = path.find_last_of("\\/");
  return cut == std::string::npos ? path : path.substr(cut + 1);
}

std::string pickerMask() {
  std::string dir = profile.tmatrixDir.trimmed();
  return dir + (!dir.empty() && dir.back() == '\\' ? "*.*" : "\\*.*");
}

void readTmatrixFromFile(bool& failed) {
  clearScreen();
  int16_t status = 0;
  std::string counted;
  pickFile(countedString(pickerMask()), status, counted);
  if (status != 0) return;
  const std::string whole = fromCounted(counted);
  if (whole.size() > FileName::size()) {
    // Cut to its field the name would be another file's: refused.
    fileNameTooLong(whole);
    failed = true;
    return;
  }
  const std::string path = whole;
  lastChosenTmatrixPath() = path;

  bool openFailed = false;
  openInDirectory(FileName(), FileName(path), openFailed, kInputUnit, "FORMATTED", "OLD");
  if (openFailed) {
    message(" File not found error");
    failed = true;
    return;
  }
  flags.hasTmatrix = false;
  bool copyFailed = false;
  openInDirectory(FileName(), FileName(kWorkingCopyName), copyFailed, kCopyUnit, "FORMATTED", "UNKNOWN");
  UnitLines in(kInputUnit);
  const ReadScale scale{calibration.calFactor, calibration.calCentre, spectrum.intensityMode};
  finishTmatrixRead(readTmatrixText(in, fitModel, fitResult.freeCount, scale), true, failed);
}

}  // namespace

std::string& lastChosenTmatrixPath() {
  static std::string path;
  return path;
}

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

void finishTmatrixRead(const TmatrixRead& result, bool fileMode, bool& failed) {
  for (const std::string& record : result.copy) io::writeRecord(kCopyUnit, record);
  if (fileMode) io::close(kInputUnit);
  const bool copyWritten = io::isConnected(kCopyUnit) && io::close(kCopyUnit);
  switch (result.status) {
    case TmatrixReadStatus::kBadInput:
      message("  BAD INPUT");
      return;
    case TmatrixReadStatus::kFormatError:
      message("  T-matrix format error");
      if (result.numberMissing) failed = true;
      return;
    case TmatrixReadStatus::kOk:
      break;
  }
  // Without its working copy the model could not be used for parameter entry.
  if (!copyWritten) {
    message("  Failed to write %@%.TMX");
    return;
  }
  flags.hasTmatrix = true;
  profile.tmatrixFileName = nameAfterDirectory(lastChosenTmatrixPath());
  message(" ");
  message(" " + fitModel.tmatrixTitle.str());
  const int32_t count = std::clamp(fitResult.freeCount, 0, kMaxParams);
  for (int k = 0; k < count; ++k) message("  " + fitModel.paramNames[k].str());
}

void enterTmatrix(int mode, bool& failed) {
  failed = false;
  if (mode == 2) readTmatrixFromKeyboard(failed);
  else readTmatrixFromFile(failed);
}

}  // namespace qfv
