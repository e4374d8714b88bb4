#include "spectrum/spectrum_operations.h"

#include <cmath>

#include "io/unit.h"
#include "spectrum/calibration.h"
#include "spectrum/formats/spectrum_import.h"

namespace qfv {

namespace {

std::string trimmed(const std::string& t) {
  const size_t a = t.find_first_not_of(' ');
  return a == std::string::npos ? std::string() : t.substr(a, t.find_last_not_of(' ') - a + 1);
}

}  // namespace

int32_t readSpectrumBytes(const std::string& hostPath, std::string& bytes) {
  // Anything but a plain file is refused by the read itself.
  switch (io::readFileUpTo(hostPath, bytes, io::kMaxTextFileBytes)) {
    case io::ReadOutcome::kRead: return 0;
    case io::ReadOutcome::kTooLarge: return kReadUnknownFormat;
    case io::ReadOutcome::kCannotOpen: break;
  }
  return kReadCannotOpen;
}

DecodedSpectrum decodeSpectrum(int32_t readCode, std::string_view bytes) {
  DecodedSpectrum d;
  d.readerCode = readCode;
  if (readCode == 0) d.readerCode = decodeSpectrumBytes(bytes, d.title, d.counts, d.count);
  return d;
}

SpectrumReadOutcome loadDecodedSpectrum(Session& s, const DecodedSpectrum& spectrum, const std::string& fileName) {
  SpectrumReadOutcome o;
  o.readerCode = spectrum.readerCode;
  if (spectrum.readerCode < 0) {
    o.message = spectrum.readerCode == kReadFormatError ? spectrum.problem : trimmed(readerErrorText(spectrum.readerCode));
    return o;
  }
  s.spectrum.title = spectrum.title;
  s.spectrum.counts = spectrum.counts;
  s.spectrum.channelCount = spectrum.count;
  if (spectrum.readerCode == kReadImported) {
    s.flags.divided = spectrum.withErrors;
    finishImportedLoad(s);
  } else {
    finishSpectrumLoad(s, spectrum.readerCode);
  }
  s.spectrum.fileName = fileName;
  o.ok = true;
  return o;
}

SpectrumReadOutcome readSpectrum(Session& s, const SpectrumReadRequest& request) {
  std::string bytes;
  const int32_t code = readSpectrumBytes(request.hostPath, bytes);
  return loadDecodedSpectrum(s, decodeSpectrum(code, bytes), request.fileName);
}

FoldOutcome foldSpectrum(Session& s, const FoldRequest& request) {
  FoldOutcome o;
  o.message = foldRefusal(s);
  if (!o.message.empty()) return o;
  o.point = request.point;
  if (request.automatic) searchFoldingPoint(s.spectrum, 1, s.spectrum.channelCount, o.table, o.bestRow, o.point);
  if (o.point > static_cast<float>(s.spectrum.channelCount) || o.point < 1.0f) {
    o.status = FoldStatus::kPointOutside;
    return o;
  }
  foldSpectrumAt(s, o.point);
  o.status = FoldStatus::kFolded;
  return o;
}

FitBoundsOutcome setFitBounds(Session& s, const FitBoundsRequest& request) {
  SpectrumData& spectrum = s.spectrum;
  const int32_t n = spectrum.channelCount;
  FitBoundsOutcome o;
  o.first = spectrum.fitFirst;
  o.last = spectrum.fitLast;
  if (request.first < 0) return o;
  int32_t first = request.first == 0 ? spectrum.fitFirst : request.first;
  if (n - 15 < first) first = n - 15;
  if (first < 1) first = 1;
  o.first = first;
  int32_t last = request.last == 0 ? spectrum.fitLast : request.last;
  if (last > n) last = n;
  // The fit range runs upwards from the left bound.
  if (last < first) return o;
  spectrum.fitFirst = first;
  spectrum.fitLast = last;
  o.last = last;
  o.ok = true;
  return o;
}

CalibrationOutcome calibrate(Session& s, const CalibrationRequest& request) {
  CalibrationOutcome o;
  const bool reversed = request.reversedAllowed && request.linear && request.factor < 0.0f;
  const float factor = reversed ? -request.factor : request.factor;
  const float typedInverse = reversed ? -request.inverse : request.inverse;
  const float inverse = typedInverse != 0.0f ? typedInverse : 1.0f / factor;
  s.flags.calibrated = true;
  s.flags.linearScale = s.profile.option(Option::kCalibrationType) == 0;
  if (!s.flags.hasSpectrum) {
    o.status = CalibrationStatus::kNoSpectrum;
    o.message = "No spectrum";
  } else if (!request.linear) {
    applySinusoidalCalibration(s, request.amplitude, request.centre);
    o.status = CalibrationStatus::kCalibrated;
  } else if (!linearFactorAccepted(factor) || !linearInverseAccepted(inverse)) {
    o.message = "Wrong input";
  } else {
    // The factor passes through its inverse, as the dialog's second prompt takes it.
    const float f = reversed ? -1.0f / inverse : 1.0f / inverse;
    if (request.centre > static_cast<float>(s.spectrum.channelCount) || request.centre < 0.0f)
      o.warning = "Warning!  Value may be wrong";
    o.modelInvalid = applyLinearCalibration(s, f, request.centre);
    o.status = CalibrationStatus::kCalibrated;
  }
  if (o.modelInvalid) s.flags.hasTmatrix = false;
  return o;
}

}  // namespace qfv
