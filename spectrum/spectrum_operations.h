#pragma once
// The spectrum commands a fit chain needs, as operations on a session: the file read of
// TRANSFER F1, the fold of EDITOR F5, the fit bounds of FIT F7 and the calibration of FIT F1.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "state/state.h"
#include "spectrum/folding.h"
#include "spectrum/formats/spectrum_formats.h"
#include "spectrum/spectrum_reader.h"

namespace qfv {

struct SpectrumReadRequest {
  std::string hostPath;
  std::string fileName;  // the name the session keeps (cut to its field)
};
struct SpectrumReadOutcome {
  bool ok = false;
  int32_t readerCode = kReadCannotOpen;
  std::string message;  // the dialog's message of a failed read, e.g. "FILE FORMAT ERROR NO:[-2]"
};
// The spectrum, its fit bounds, display range and flags; a failed read changes nothing.
SpectrumReadOutcome readSpectrum(Session& s, const SpectrumReadRequest& request);
// The same in three steps, for a caller that also looks at the bytes or reads apart from the
// session (a reader thread ahead of the fits): the file's bytes as the reader takes them (0, or
// the reader's code of a file it cannot take), the spectrum they hold, then that spectrum in
// the session (a failed read leaves the session unchanged).
int32_t readSpectrumBytes(const std::string& hostPath, std::string& bytes);
struct DecodedSpectrum {
  int32_t readerCode = kReadCannotOpen;  // the reader's code: a format, or why it failed
  Title title;
  ChannelCounts counts{};  // with errors, the count channels' errors follow their counts
  int32_t count = 0;
  // What a reader of any format adds (decodeAnySpectrum): the format read (or tried), why a
  // file cannot be read (kReadFormatError), the file's velocity column, whether the counts
  // carry errors, and what was read otherwise than its user may mean.
  SpectrumFormat format = SpectrumFormat::kUnknown;
  std::string problem;
  std::vector<float> velocities;
  bool withErrors = false;
  std::vector<std::string> notes;
};
DecodedSpectrum decodeSpectrum(int32_t readCode, std::string_view bytes);
SpectrumReadOutcome loadDecodedSpectrum(Session& s, const DecodedSpectrum& spectrum, const std::string& fileName);

struct FoldRequest {
  bool automatic = false;  // the "A" answer: the point the search recommends
  float point = 0.0f;
};
enum class FoldStatus { kFolded, kRefused, kPointOutside };
struct FoldOutcome {
  FoldStatus status = FoldStatus::kRefused;
  std::string message;  // a refusal's text
  float point = 0.0f;
  FoldingTable table;  // the search, when automatic
  int32_t bestRow = 0;
};
FoldOutcome foldSpectrum(Session& s, const FoldRequest& request);

struct FitBoundsRequest {
  int32_t first = 0;  // 0 keeps the bound
  int32_t last = 0;
};
struct FitBoundsOutcome {
  bool ok = false;  // false: the dialog would refuse and ask again, nothing changed
  int32_t first = 0;  // the bounds as the dialog took them
  int32_t last = 0;
};
FitBoundsOutcome setFitBounds(Session& s, const FitBoundsRequest& request);

enum class CalibrationStatus { kCalibrated, kNoSpectrum, kWrongInput };
struct CalibrationRequest {
  bool linear = true;
  float factor = 1.0f;  // linear: mm/s per channel
  float inverse = 0.0f;  // linear: channels per mm/s, the factor's inverse as typed; 0 takes 1 / factor
  float amplitude = 0.0f;  // sinusoidal: velocity amplitude
  float centre = 0.0f;  // the zero-velocity channel
  // A negative linear factor (or inverse) is a drive that runs from positive to negative
  // velocities; the dialog refuses it as out of range, the command line takes it.
  bool reversedAllowed = false;
};
struct CalibrationOutcome {
  CalibrationStatus status = CalibrationStatus::kWrongInput;
  std::string message;  // "No spectrum", "Wrong input"
  std::string warning;  // "Warning!  Value may be wrong" for a centre outside the spectrum
  bool modelInvalid = false;  // the T-matrix must be read again
};
// FIT F1 as option 17 chooses the scale (the request's kind must match it).
CalibrationOutcome calibrate(Session& s, const CalibrationRequest& request);

}  // namespace qfv
