#pragma once
// A foil spectrum made ready for the velocity calibration on a session of the caller's: read,
// and folded with the program's own folding.
#include <cstdint>
#include <string>
#include <vector>

#include "spectrum/foil_calibration.h"
#include "spectrum/formats/spectrum_formats.h"
#include "state/state.h"

namespace qfv::batch {

struct FoilPreparation {
  bool foldAuto = true;  // the automatic search of EDITOR F5 "A" (for more than 512 channels)
  float foldPoint = 0;   // else this point
  bool foldAsked = false;  // fold at any channel count
  bool folded = false;     // the file holds a folded spectrum already: no fold
  DriveKind drive = DriveKind::kLinear;
  int32_t first = 0, last = 0;  // the channels searched and fitted; 0: all
  SpectrumFormat format = SpectrumFormat::kUnknown;  // the foil's format; kUnknown: its content tells
  double maxResidualMmPerS = kDefaultMaxResidualMmPerS;
  bool sourceShiftKnown = false;
  double sourceShiftMmPerS = 0;
};

// The foil's counts as the calibration sees them.
struct PreparedFoil {
  std::string problem;  // empty: ready
  FoilRequest request;
  float foldPoint = 0;  // 0: not folded
  std::string format;   // the format read
  std::vector<std::string> notes;  // what the reader took otherwise than its user may mean
};

PreparedFoil prepareFoil(Session& s, const std::string& path, const FoilPreparation& o);

}  // namespace qfv::batch
