// Saved calibration files: the reader on any bytes; what it accepts is a positive, finite
// scale with a direction its sign agrees with, and written again it reads back the same.
#include <cmath>
#include <string>

#include "app/calibrate_command.h"
#include "fuzz/support/fuzz_support.h"

using namespace qfv;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  batch::FoilScale s;
  if (!batch::calibrationFromText("fuzz.cal", text, s).empty()) return 0;
  fuzz::require(s.scale > 0 && std::isfinite(s.scale), "an accepted scale is positive and finite");
  fuzz::require(std::isfinite(s.centre), "an accepted centre is finite");
  fuzz::require(s.foldPoint == 0 || (s.foldPoint >= 1 && s.foldPoint <= kMaxChannels), "the folding point is a channel");
  batch::FoilScale again;
  const std::string written = batch::calibrationFileText(s);
  fuzz::require(batch::calibrationFromText("again.cal", written, again).empty(), "a written calibration reads back");
  fuzz::require(again.drive == s.drive && again.direction == s.direction, "the drive and its direction read back");
  fuzz::require(std::fabs(again.scale - s.scale) <= 1E-8 * s.scale, "the scale reads back");
  fuzz::require(std::fabs(again.foldPoint - s.foldPoint) <= 1E-6 * s.foldPoint, "the folding point reads back");
  return 0;
}
