#pragma once
// "qfv calibrate": the velocity scale from alpha-iron foil spectra, and the calibration files
// it saves, which "qfv fit --calibrate foil:FILE" reads.
#include <cstdio>
#include <string>
#include <vector>

#include "spectrum/foil_calibration.h"
#include "dialogs/working_forms.h"

namespace qfv {

int runCalibrateCommand(const std::vector<std::string>& args, std::FILE* out = stdout, std::FILE* err = stderr);

namespace batch {

// A calibration as the calibration dialog takes it.
struct FoilScale {
  DriveKind drive = DriveKind::kLinear;
  double scale = 0, scaleError = 0;  // mm/s per channel, or the amplitude: in size
  double centre = 0, centreError = 0;
  // A reversed drive's file has a negative factor (a linear drive) or says so (a sinusoidal one).
  DriveDirection direction = DriveDirection::kAsRecorded;
  double foldPoint = 0;  // where the foil was folded; 0: not folded, or not known
  std::string source;    // the foil spectra it came from
};

// The scale to apply to a spectrum: signed by the direction on either drive.
double signedScale(const FoilScale& s);

// The text of a saved calibration.
std::string calibrationFileText(const FoilScale& s);

// The text of a saved calibration file (name names it in the messages). Returns an empty
// text, or what is wrong.
std::string calibrationFromText(const std::string& name, const std::string& text, FoilScale& s);

// A saved calibration file, or a foil spectrum calibrated on a linear drive (folded first when
// it has more than 512 channels). Returns an empty text, or what is wrong.
std::string foilScaleFromFile(const std::string& path, FoilScale& s);

}  // namespace batch

}  // namespace qfv
