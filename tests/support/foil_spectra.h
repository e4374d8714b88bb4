#pragma once
// Test support: alpha-iron foil spectra on a known drive, with Poisson noise, folded (512
// channels) or raw double spectra (1024 channels, halves mirrored about 512.5).
#include <cmath>
#include <random>
#include <vector>

#include "spectrum/foil_calibration.h"
#include "dialogs/working_forms.h"

namespace qfv::test {

struct FoilDrive {
  DriveKind kind;
  double scale;   // mm/s per channel, or the amplitude
  double centre;  // zero-velocity channel of the folded spectrum
  double widthMmPerS;
  double baseCounts;  // per folded channel
};

// An uneven scale and zero channel on each drive.
constexpr FoilDrive kLinearFoil{DriveKind::kLinear, 0.0287, 249.3, 0.26, 4.0E5};
constexpr FoilDrive kSinusoidalFoil{DriveKind::kSinusoidal, 7.9, 251.7, 0.26, 4.0E5};
constexpr int kFoldedChannels = 512;

// Velocity of folded channel j (the sinusoidal table spans half a period over the folded
// channels).
inline double driveVelocity(const FoilDrive& d, double j) {
  constexpr double kPi = 3.14159265358979323846;
  return d.kind == DriveKind::kLinear ? (j - d.centre) * d.scale : d.scale * std::sin(kPi * (j - d.centre) / kFoldedChannels);
}

// Expected counts of folded channel j: Lorentzian dips in velocity of relative depth depths.
inline double expectedCounts(const FoilDrive& d, const std::vector<double>& velocities, const std::vector<double>& depths,
                             int j) {
  const double v = driveVelocity(d, j);
  double y = d.baseCounts;
  for (size_t i = 0; i < velocities.size(); ++i) {
    const double t = (v - velocities[i]) / d.widthMmPerS;
    y -= d.baseCounts * depths[i] / (1 + 4 * t * t);
  }
  return y;
}

inline std::vector<float> foldedLines(const FoilDrive& d, const std::vector<double>& velocities,
                                      const std::vector<double>& depths, std::mt19937& random) {
  std::vector<float> c(kFoldedChannels);
  for (int j = 1; j <= kFoldedChannels; ++j)
    c[j - 1] = static_cast<float>(std::poisson_distribution<long>(expectedCounts(d, velocities, depths, j))(random));
  return c;
}

// Relative depths 3:2:1:1:2:3, the outer lines 15 % deep.
inline const std::vector<double> kFoilDepths = {0.15, 0.10, 0.05, 0.05, 0.10, 0.15};

inline std::vector<float> foldedFoil(const FoilDrive& d, std::mt19937& random) {
  return foldedLines(d, {kIronLineVelocities.begin(), kIronLineVelocities.end()}, kFoilDepths, random);
}

// The raw double spectrum: raw channel k and 1025 - k see the velocity of folded channel k,
// each half the counts.
inline std::vector<float> rawFoil(const FoilDrive& d, std::mt19937& random) {
  std::vector<float> c(2 * kFoldedChannels);
  const std::vector<double> v(kIronLineVelocities.begin(), kIronLineVelocities.end());
  for (int k = 1; k <= 2 * kFoldedChannels; ++k) {
    const int j = k <= kFoldedChannels ? k : 2 * kFoldedChannels + 1 - k;
    c[k - 1] = static_cast<float>(std::poisson_distribution<long>(expectedCounts(d, v, kFoilDepths, j) / 2)(random));
  }
  return c;
}

}  // namespace qfv::test
