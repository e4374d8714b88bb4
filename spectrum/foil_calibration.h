#pragma once
// The velocity calibration from an alpha-iron foil: its six lines found in the spectrum,
// fitted as free Lorentzians with the fit kernel, and the drive's scale from the fitted
// positions and the standard line velocities. No console I/O.
#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace qfv {

// Velocities (mm/s) of the six alpha-iron lines at room temperature, centroid 0: outer lines
// 10.657 apart, lines 2-5 6.167, lines 3-4 1.677.
constexpr std::array<double, 6> kIronLineVelocities = {-5.3285, -3.0835, -0.8385, 0.8385, 3.0835, 5.3285};

enum class DriveKind { kLinear, kSinusoidal };

// The largest line residual a drive may have before its calibration is refused: a fifth of
// the foil's natural line width, well above what a working drive shows (0.01 to 0.02 mm/s),
// well below a line put out of place.
constexpr double kDefaultMaxResidualMmPerS = 0.05;

struct FoilRequest {
  std::vector<float> counts;  // one a channel, channel 1 first
  bool folded = true;         // the sinusoidal table spans half a period when folded
  DriveKind drive = DriveKind::kLinear;
  int32_t first = 0;  // fitted channels; 0: 6 to the channel count - 5, as the reader sets them
  int32_t last = 0;
  double maxResidualMmPerS = kDefaultMaxResidualMmPerS;
  // Alpha-iron's isomer shift against the source, which tells the drive's direction from the
  // foil's centroid against the drive's zero; without it the direction is as recorded.
  bool sourceShiftKnown = false;
  double sourceShiftMmPerS = 0;
  // Asked between the six-line fit's iterations: yes ends it as a failed fit, "stopped".
  std::function<bool()> stopRequested;
};

enum class FoilStatus { kOk, kNoSextet, kWrongPattern, kFitFailed, kNotOnDrive };

struct FoilLine {
  double channel = 0, channelError = 0;
  double depth = 0;                    // counts below the base line at the centre
  double widthChannels = 0, widthChannelsError = 0;
  double widthMmPerS = 0, widthMmPerSError = 0;
  double residualMmPerS = 0;           // standard velocity less the calibrated velocity of the fitted channel
  double velocityMmPerS = 0;           // the standard velocity of the line at this channel
};

enum class DriveDirection {
  kAsRecorded,  // velocity rising with the channel, as the foil alone cannot tell
  kForward,     // rising, shown by the source shift
  kReversed,    // falling, shown by the source shift
};

struct FoilCalibration {
  FoilStatus status = FoilStatus::kFitFailed;
  std::string message;  // why, when the status is not kOk
  DriveKind drive = DriveKind::kLinear;
  int32_t channelCount = 0;
  bool folded = true;
  // Linear: mm/s per channel; sinusoidal: the velocity amplitude in mm/s.
  double scale = 0, scaleError = 0;
  double centre = 0, centreError = 0;  // zero-velocity channel
  double lineChiSquare = 0;            // of the drive's curve through the six positions, 4 degrees of freedom
  // The drive's chi-square over its degrees of freedom; when above 1 the scale's and centre's
  // errors are scaled by its square root and a warning says so.
  double lineReducedChiSquare = 0;
  bool errorsScaled = false;
  double maxResidualMmPerS = 0;  // the largest line residual, in size
  DriveDirection direction = DriveDirection::kAsRecorded;
  // The centroid's velocity against the drive's zero (the middle channel), on the recorded
  // direction, and its error: minus the source shift on a forward drive.
  double centroidOffsetMmPerS = 0, centroidOffsetError = 0;
  std::vector<std::string> warnings;
  int32_t lineCount = 0;               // lines filled (fewer than 6 only before the fit)
  std::array<FoilLine, 6> lines{};
  float fitChiSquare = 0, fitReducedChiSquare = 0;
  int32_t fitIterations = 0;
};

// The chi-square above which six positions (4 degrees of freedom) do not lie on the drive's
// curve within their counting errors: its 99.9 % quantile. A real drive passes it at high
// counts, and is refused only by the residual tolerance.
constexpr double kDriveChiSquareLimit = 18.467;

FoilCalibration calibrateFoil(const FoilRequest& request);

// Velocity of channel n on the calibrated scale, as the velocity table gives it (falling with
// the channel on a reversed drive).
double foilVelocity(const FoilCalibration& c, double channel);

// -1 on a reversed drive, else 1.
inline double directionSign(DriveDirection d) { return d == DriveDirection::kReversed ? -1.0 : 1.0; }

}  // namespace qfv
