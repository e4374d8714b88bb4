// Typing a fit model at the keyboard: the same model and working copy as a file gives.
#include "fit/tmatrix_keyboard.h"

#include <algorithm>

#include "dos/open_file.h"
#include "fit/tmatrix_reader.h"
#include "io/unit.h"

namespace qfv {

namespace {

constexpr int kCopyUnit = 3;

std::string nameAfterDirectory(const std::string& path) {
  const size_t cut = path.find_last_of("\\/");
  return cut == std::string::npos ? path : path.substr(cut + 1);
}

// Writes the working copy's records; false when the copy could not be made.
bool writeWorkingCopy(const std::vector<std::string>& copy) {
  bool openFailed = false;
  openInDirectory(FileName(), FileName(kWorkingCopyName), openFailed, kCopyUnit, "FORMATTED", "UNKNOWN");
  for (const std::string& record : copy) io::writeRecord(kCopyUnit, record);
  return io::isConnected(kCopyUnit) && io::close(kCopyUnit);
}

}  // namespace

std::vector<TmatrixSlot> tmatrixSlots(const TmatrixHeader& h) {
  std::vector<TmatrixSlot> slots;
  const std::pair<int, CoefKind> backgrounds[] = {{TmatrixHeader::kCurvature, CoefKind::kCurvature},
                                                  {TmatrixHeader::kSlope, CoefKind::kSlope},
                                                  {TmatrixHeader::kBaseLine, CoefKind::kBaseLine}};
  for (const auto& [item, kind] : backgrounds)
    if (h.v[item] == 1) slots.push_back({kind, 0, 1});
  const std::pair<int, CoefKind> columns[] = {{TmatrixHeader::kAmplitudes, CoefKind::kAmplitude},
                                              {TmatrixHeader::kPositions, CoefKind::kPosition},
                                              {TmatrixHeader::kWidths, CoefKind::kWidth}};
  for (const auto& [item, kind] : columns)
    for (int j = 1; j <= h.v[item]; ++j) slots.push_back({kind, j, h.v[TmatrixHeader::kLines]});
  return slots;
}

TmatrixKeyboardOutcome enterTmatrixFromKeyboard(Session& s, const TmatrixKeyboardRequest& r) {
  TmatrixKeyboardOutcome o;
  s.flags.hasTmatrix = false;
  std::vector<std::string> copy;
  // The copy takes what was read so far, whatever the outcome.
  auto finish = [&](TmatrixKeyboardStatus status, const char* text) {
    const bool copyWritten = writeWorkingCopy(copy);
    o.status = status;
    if (text) {
      o.messages.push_back(text);
      return o;
    }
    // Without its working copy the model could not be used for parameter entry.
    if (!copyWritten) {
      o.status = TmatrixKeyboardStatus::kCopyFailed;
      o.messages.push_back("  Failed to write %@%.TMX");
      return o;
    }
    s.flags.hasTmatrix = true;
    s.profile.tmatrixFileName = nameAfterDirectory(r.chosenPath);
    o.messages.push_back(" ");
    o.messages.push_back(" " + s.fitModel.tmatrixTitle.str());
    const int32_t count = std::clamp(s.fitResult.freeCount, 0, kMaxParams);
    for (int k = 0; k < count; ++k) o.messages.push_back("  " + s.fitModel.paramNames[k].str());
    return o;
  };
  auto formatError = [&](bool numberMissing) {
    o.failed = numberMissing;
    return finish(TmatrixKeyboardStatus::kFormatError, "  T-matrix format error");
  };

  const TmatrixHeader& h = r.header;
  for (int32_t item : h.v) copy.push_back(copyInteger(item));
  if (!h.valid()) return finish(TmatrixKeyboardStatus::kBadInput, "  BAD INPUT");
  FitModel& model = s.fitModel;
  h.storeInto(model);

  if (!r.title) return formatError(false);
  model.tmatrixTitle = *r.title;
  copy.push_back(model.tmatrixTitle.str());
  resetConstantParts(model, s.calibration.calCentre);

  const float scale = s.calibration.calFactor;
  const bool intensity = s.spectrum.intensityMode;
  const std::vector<TmatrixSlot> slots = tmatrixSlots(h);
  const auto coefficients = [&model](const TmatrixSlot& slot) -> float* {
    switch (slot.kind) {
      case CoefKind::kCurvature: return &model.curvatureCoef;
      case CoefKind::kSlope: return &model.slopeCoef;
      case CoefKind::kBaseLine: return &model.baseLineCoef;
      case CoefKind::kAmplitude: return model.amplitudeMatrix.data() + FitModel::at(1, slot.ordinal);
      case CoefKind::kPosition: return model.positionMatrix.data() + FitModel::at(1, slot.ordinal);
      case CoefKind::kWidth: return model.widthMatrix.data() + FitModel::at(1, slot.ordinal);
    }
    return nullptr;
  };
  bool countSet = false;
  for (size_t k = 0; k < slots.size(); ++k) {
    const TmatrixSlot& slot = slots[k];
    // The free parameters count once the background blocks are in.
    if (slot.ordinal > 0 && !countSet) {
      s.fitResult.freeCount = h.paramCount();
      countSet = true;
    }
    if (k >= r.parameters.size()) return formatError(false);
    const TmatrixKeyboardRequest::Parameter& p = r.parameters[k];
    model.paramNames[k] = p.name;
    copy.push_back(model.paramNames[k].str());
    if (p.values.size() != static_cast<size_t>(slot.values) || !std::all_of(p.values.begin(), p.values.end(), fitsCopy))
      return formatError(true);
    float* column = coefficients(slot);
    for (int i = 0; i < slot.values; ++i) {
      column[i] = p.values[static_cast<size_t>(i)];
      copy.push_back(copyCoefficient(column[i]));
    }
    for (int i = 0; i < slot.values; ++i) column[i] = toChannelUnits(slot.kind, column[i], scale, intensity);
  }
  if (!countSet) s.fitResult.freeCount = h.paramCount();
  copy.emplace_back(kCopyEndMarker);
  return finish(TmatrixKeyboardStatus::kEntered, nullptr);
}

}  // namespace qfv
