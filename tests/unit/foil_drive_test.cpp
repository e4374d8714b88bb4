// The foil calibration on drives as laboratories have them: lines a little off a straight
// scale, dead channels, and a drive that runs from positive to negative velocities.
#include "spectrum/foil_calibration.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "tests/support/foil_spectra.h"

namespace qfv {
namespace {

std::vector<double> ironLines(double wobbleMmPerS) {
  std::vector<double> v(kIronLineVelocities.begin(), kIronLineVelocities.end());
  // Alternate shifts, which no scale and zero can take up: the residuals stay about this size.
  for (size_t i = 0; i < v.size(); ++i) v[i] += (i % 2 == 0 ? 1 : -1) * wobbleMmPerS;
  return v;
}

FoilCalibration calibrated(const test::FoilDrive& drive, double wobble, unsigned seed) {
  std::mt19937 random(seed);
  FoilRequest rq;
  rq.counts = test::foldedLines(drive, ironLines(wobble), test::kFoilDepths, random);
  return calibrateFoil(rq);
}

// A straight foil and the same foil 0.01 mm/s off at every line, from the same seed: the
// second stands, its drive chi-square far above 4, its errors widened by the root of that
// chi-square over 4; 0.1 mm/s off, it is refused by the tolerance, naming the worst line.
TEST(FoilDrive, ResidualsWithinTheToleranceWidenTheErrorsAndBeyondItRefuse) {
  for (unsigned seed : {3u, 4u, 5u}) {
    SCOPED_TRACE(seed);
    const FoilCalibration straight = calibrated(test::kLinearFoil, 0.0, seed);
    const FoilCalibration wobbly = calibrated(test::kLinearFoil, 0.01, seed);
    ASSERT_EQ(straight.status, FoilStatus::kOk) << straight.message;
    ASSERT_EQ(wobbly.status, FoilStatus::kOk) << wobbly.message;
    EXPECT_GT(wobbly.lineChiSquare, kDriveChiSquareLimit);
    EXPECT_GT(wobbly.maxResidualMmPerS, 0.005);
    EXPECT_LT(wobbly.maxResidualMmPerS, 0.02);
    EXPECT_TRUE(wobbly.errorsScaled);
    ASSERT_EQ(wobbly.warnings.size(), 1u);
    EXPECT_NE(wobbly.warnings[0].find("errors are scaled by"), std::string::npos) << wobbly.warnings[0];
    // The counting errors of the two foils agree to a per cent or so; the widening is the root.
    const double widen = std::sqrt(wobbly.lineChiSquare / 4.0);
    const double straightWiden = straight.errorsScaled ? std::sqrt(straight.lineChiSquare / 4.0) : 1.0;
    EXPECT_NEAR(wobbly.scaleError / (straight.scaleError / straightWiden), widen, 0.03 * widen);
    EXPECT_NEAR(wobbly.centreError / (straight.centreError / straightWiden), widen, 0.03 * widen);
    // The widened errors cover the truth.
    EXPECT_NEAR(wobbly.scale, test::kLinearFoil.scale, 4 * wobbly.scaleError);
    EXPECT_NEAR(wobbly.centre, test::kLinearFoil.centre, 4 * wobbly.centreError);

    const FoilCalibration bent = calibrated(test::kLinearFoil, 0.1, seed);
    EXPECT_EQ(bent.status, FoilStatus::kNotOnDrive);
    EXPECT_NE(bent.message.find("do not lie on a linear velocity scale: line "), std::string::npos) << bent.message;
    EXPECT_NE(bent.message.find("(tolerance 0.0500 mm/s"), std::string::npos) << bent.message;
    EXPECT_GT(bent.maxResidualMmPerS, 0.05);
  }
}

TEST(FoilDrive, ToleranceIsTheRequests) {
  std::mt19937 random(11);
  FoilRequest rq;
  rq.counts = test::foldedLines(test::kLinearFoil, ironLines(0.01), test::kFoilDepths, random);
  rq.maxResidualMmPerS = 0.005;
  EXPECT_EQ(calibrateFoil(rq).status, FoilStatus::kNotOnDrive);
  rq.maxResidualMmPerS = 0.02;
  EXPECT_EQ(calibrateFoil(rq).status, FoilStatus::kOk);
}

// A channel without counts, which the six-line fit leaves out, is left out of the line search
// too: the calibration is the one of the foil without it, whether it lies on the base line or at
// the bottom of a line.
TEST(FoilDrive, DeadChannelsAreLeftOut) {
  std::mt19937 random(21);
  const std::vector<float> counts = test::foldedFoil(test::kLinearFoil, random);
  FoilRequest whole;
  whole.counts = counts;
  const FoilCalibration reference = calibrateFoil(whole);
  ASSERT_EQ(reference.status, FoilStatus::kOk) << reference.message;
  const int lineOne = static_cast<int>(std::lround(reference.lines[0].channel));
  for (const std::vector<int>& dead : std::vector<std::vector<int>>{{100}, {lineOne}, {lineOne, lineOne + 1, 300}}) {
    SCOPED_TRACE(dead[0]);
    FoilRequest rq;
    rq.counts = counts;
    for (int channel : dead) rq.counts[static_cast<size_t>(channel - 1)] = 0.0f;
    const FoilCalibration c = calibrateFoil(rq);
    ASSERT_EQ(c.status, FoilStatus::kOk) << c.message;
    EXPECT_NEAR(c.scale, reference.scale, reference.scaleError);
    EXPECT_NEAR(c.centre, reference.centre, reference.centreError);
  }
}

// Alpha-iron sits at the source shift from the drive's zero (the middle channel 256.5 of the
// folded spectrum): 0.11 mm/s below it on a forward drive, above it on a reversed one, where
// the velocity falls with the channel.
TEST(FoilDrive, SourceShiftTellsTheDirection) {
  constexpr double kShift = -0.11;
  constexpr double kMiddle = 256.5;
  const double perChannel = test::kLinearFoil.scale;
  struct Case {
    const char* name;
    double scale, centre;  // of the recorded velocity, signed
    bool shiftKnown;
    double shift;
    DriveDirection direction;
    size_t warnings;  // about the centroid against the drive's zero
  };
  const Case cases[] = {
      {"forward", perChannel, kMiddle + kShift / perChannel, true, kShift, DriveDirection::kForward, 0},
      {"reversed", -perChannel, kMiddle - kShift / perChannel, true, kShift, DriveDirection::kReversed, 0},
      {"reversed, no shift given", -perChannel, kMiddle - kShift / perChannel, false, 0, DriveDirection::kAsRecorded, 0},
      {"centroid at the drive's zero", perChannel, kMiddle, true, kShift, DriveDirection::kAsRecorded, 1},
      {"a shift far from the centroid's", perChannel, kMiddle + kShift / perChannel, true, -0.5, DriveDirection::kForward,
       1},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    test::FoilDrive drive = test::kLinearFoil;
    drive.scale = k.scale;
    drive.centre = k.centre;
    std::mt19937 random(31);
    FoilRequest rq;
    rq.counts = test::foldedFoil(drive, random);
    rq.sourceShiftKnown = k.shiftKnown;
    rq.sourceShiftMmPerS = k.shift;
    const FoilCalibration c = calibrateFoil(rq);
    ASSERT_EQ(c.status, FoilStatus::kOk) << c.message;
    EXPECT_EQ(c.direction, k.direction);
    size_t aboutTheZero = 0;
    for (const std::string& w : c.warnings) aboutTheZero += w.find("from the drive's zero") != std::string::npos;
    EXPECT_EQ(aboutTheZero, k.warnings);
    EXPECT_NEAR(c.scale, perChannel, 4 * c.scaleError);
    EXPECT_NEAR(c.centre, k.centre, 4 * c.centreError);
    // The calibrated velocities are the drive's own wherever its direction is known.
    const double recordedSign = k.scale > 0 ? 1.0 : -1.0;
    const double expectedSign = k.direction == DriveDirection::kAsRecorded ? 1.0 : recordedSign;
    EXPECT_NEAR(foilVelocity(c, 1), expectedSign * (1 - k.centre) * perChannel, 0.01);
    EXPECT_NEAR(c.lines[0].velocityMmPerS, expectedSign * kIronLineVelocities[0], 1E-12);
    EXPECT_NEAR(c.centroidOffsetMmPerS, (kMiddle - k.centre) * perChannel, 4 * c.centroidOffsetError + 1E-9);
  }
}

}  // namespace
}  // namespace qfv
