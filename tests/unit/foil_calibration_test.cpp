// The foil calibration on synthetic foils of known scale: recovery, the errors against the
// scatter of a seeded Monte-Carlo series, and the refusals.
#include "spectrum/foil_calibration.h"
#include "dialogs/working_forms.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include "tests/support/foil_spectra.h"

namespace qfv {
namespace {

struct Scatter {
  double meanPull = 0, spread = 0, meanError = 0;
};

// Over a series: the mean of (value - truth) / error and the ratio of the values' standard
// deviation to their mean reported error.
Scatter scatterOf(const std::vector<double>& values, const std::vector<double>& errors, double truth) {
  Scatter s;
  const double n = static_cast<double>(values.size());
  double mean = 0;
  for (size_t i = 0; i < values.size(); ++i) {
    s.meanPull += (values[i] - truth) / errors[i] / n;
    mean += values[i] / n;
    s.meanError += errors[i] / n;
  }
  for (double v : values) s.spread += (v - mean) * (v - mean) / (n - 1);
  s.spread = std::sqrt(s.spread) / s.meanError;
  return s;
}

struct DriveCase {
  const char* name;
  test::FoilDrive drive;
};

class FoilSeries : public ::testing::TestWithParam<DriveCase> {};

TEST_P(FoilSeries, ScaleAndCentreWithinTheirErrorsAndErrorsMatchTheScatter) {
  const test::FoilDrive& d = GetParam().drive;
  constexpr int kRuns = 120;
  std::mt19937 random(20240611);
  std::vector<double> scales, scaleErrors, centres, centreErrors;
  int refused = 0;  // the drive test refuses one good foil in a thousand
  for (int run = 0; run < kRuns; ++run) {
    FoilRequest rq;
    rq.counts = test::foldedFoil(d, random);
    rq.drive = d.kind;
    const FoilCalibration c = calibrateFoil(rq);
    if (c.status == FoilStatus::kNotOnDrive) ++refused;
    else ASSERT_EQ(c.status, FoilStatus::kOk) << run << ": " << c.message;
    scales.push_back(c.scale);
    scaleErrors.push_back(c.scaleError);
    centres.push_back(c.centre);
    centreErrors.push_back(c.centreError);
    if (run == 0) {
      EXPECT_NEAR(c.scale, d.scale, 4 * c.scaleError);
      EXPECT_NEAR(c.centre, d.centre, 4 * c.centreError);
      for (const FoilLine& l : c.lines) EXPECT_NEAR(l.widthMmPerS, d.widthMmPerS, 5 * l.widthMmPerSError + 0.01);
    }
  }
  EXPECT_LE(refused, 2);
  // A pull mean has the error 1 / sqrt(runs); the ratio of a standard deviation from 120
  // values about 1 / sqrt(240).
  for (const auto& [what, s] : {std::pair{"scale", scatterOf(scales, scaleErrors, d.scale)},
                                std::pair{"centre", scatterOf(centres, centreErrors, d.centre)}}) {
    EXPECT_LT(std::fabs(s.meanPull), 4.0 / std::sqrt(kRuns)) << what;
    EXPECT_GT(s.spread, 0.8) << what;
    EXPECT_LT(s.spread, 1.2) << what;
  }
}

INSTANTIATE_TEST_SUITE_P(Drives, FoilSeries,
                         ::testing::Values(DriveCase{"Linear", test::kLinearFoil}, DriveCase{"Sinusoidal", test::kSinusoidalFoil}),
                         [](const auto& info) { return std::string(info.param.name); });

struct RefusalCase {
  const char* name;
  std::vector<double> velocities;  // of the lines, in mm/s on the linear foil's scale
  std::vector<double> depths;
  FoilStatus status;
  const char* message;
};

class FoilRefusals : public ::testing::TestWithParam<RefusalCase> {};

TEST_P(FoilRefusals, StatusAndMessage) {
  const RefusalCase& r = GetParam();
  std::mt19937 random(7);
  FoilRequest rq;
  rq.counts = test::foldedLines(test::kLinearFoil, r.velocities, r.depths, random);
  const FoilCalibration c = calibrateFoil(rq);
  EXPECT_EQ(c.status, r.status) << c.message;
  EXPECT_NE(c.message.find(r.message), std::string::npos) << c.message;
}

INSTANTIATE_TEST_SUITE_P(
    Foils, FoilRefusals,
    ::testing::Values(
        RefusalCase{"Doublet", {-0.4, 0.4}, {0.1, 0.1}, FoilStatus::kNoSextet, "no sextet: 2 minima stand above the noise"},
        RefusalCase{"FiveLines", {-5.3, -3.1, -0.8, 3.1, 5.3}, {0.15, 0.1, 0.05, 0.1, 0.15}, FoilStatus::kNoSextet,
                    "5 minima"},
        // Six lines of equal depth: the inner pair is not the weakest.
        RefusalCase{"EqualLines",
                    {-5.3285, -3.0835, -0.8385, 0.8385, 3.0835, 5.3285},
                    {0.1, 0.1, 0.1, 0.1, 0.1, 0.1},
                    FoilStatus::kWrongPattern,
                    "not in the sextet pattern"},
        // The sextet's pattern on a drive whose velocity grows faster than linearly outwards.
        RefusalCase{"BentDrive",
                    {-5.3285 * 1.04, -3.0835, -0.8385, 0.8385, 3.0835, 5.3285 * 1.04},
                    {0.15, 0.1, 0.05, 0.05, 0.1, 0.15},
                    FoilStatus::kNotOnDrive,
                    "do not lie on a linear velocity scale"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace qfv
