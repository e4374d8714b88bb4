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
  double scale = 0, scaleError = 0;  // mm/s per channel, or the amplitude
  double centre = 0, centreError = 0;
  std::string source;  // the foil spectra it came from
};

// The text of a saved calibration.
std::string calibrationFileText(const FoilScale& s);

// A saved calibration file, or a foil spectrum calibrated on a linear drive (folded first when
// it has more than 512 channels). Returns an empty text, or what is wrong.
std::string foilScaleFromFile(const std::string& path, FoilScale& s);

}  // namespace batch

}  // namespace qfv
