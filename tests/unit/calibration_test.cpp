/*
 * Checks the table that gives each channel its velocity, for linear and sinusoidal drives, folded
 * and unfolded. Each test sets the global spectrum, flags and calibration, calls fillVelocityTable
 * and compares the table with the formula. The linear fill also writes the largest velocity to
 * calAmplitude, whereas the sinusoidal fill takes that field as its input.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numbers>

#include "state/state.h"
#include "dialogs/working_forms.h"
#include "spectrum/calibration.h"

namespace qfv {
namespace {

// Channels count from 1, the array from 0.
float v(int i) { return calibration.velocity[static_cast<size_t>(i - 1)]; }

void setUp(int n, bool folded) {
  initWorkingState();
  spectrum.channelCount = n;
  flags.folded = folded;
  // A marker no fill produces here, so entries beyond the last channel can be shown to be
  // untouched.
  calibration.velocity.fill(-999.0f);
}

TEST(VelocityTable, LinearIsMirroredAboutTheMiddle) {
  setUp(512, false);
  calibration.calFactor = 1.0f / 5.0f;
  calibration.calCentre = 256.5f;
  fillVelocityTable(true);
  EXPECT_FLOAT_EQ(v(512), 51.1f);
  EXPECT_FLOAT_EQ(v(1), 51.1f);
  EXPECT_FLOAT_EQ(v(256), 0.1f);
  EXPECT_FLOAT_EQ(v(257), 0.1f);
  EXPECT_EQ(calibration.calAmplitude, v(512));
  // Channel j uses the higher of j and 513 - j: channel 1 counts as 512, giving (512 - 256.5) *
  // 0.2 = 51.1, and channel 256 counts as 257, giving 0.1.
  for (int j = 1; j <= 512; ++j)
    ASSERT_FLOAT_EQ(v(j), (static_cast<float>(std::max(j, 513 - j)) - 256.5f) * 0.2f) << j;
  EXPECT_EQ(v(513), -999.0f);
}

// A folded spectrum's channels all have their velocity; none keeps its channel number.
TEST(VelocityTable, FoldedFillsEveryChannel) {
  for (bool linear : {true, false}) {
    SCOPED_TRACE(linear ? "linear" : "sinusoidal");
    setUp(512, true);
    calibration.calFactor = 0.5f;
    calibration.calCentre = 10.0f;
    calibration.calAmplitude = 4.0f;
    fillVelocityTable(linear);
    for (int j = 513; j <= kMaxChannels; ++j) ASSERT_EQ(v(j), -999.0f) << j;
    for (int j = 1; j <= 512; ++j) {
      // Folded, the 512 channels span half a sine period; the unfolded test below has pi / 256 and
      // so a full one.
      const double expected = linear ? (j - 10.0) * 0.5 : 4.0 * std::sin(std::numbers::pi * (j - 10.0) / 512.0);
      ASSERT_NEAR(v(j), expected, 1e-4) << j;
    }
    // no mirror: the last channel has the largest velocity
    if (linear) {
      // (512 - 10) * 0.5 = 251 replaces the 4.0 set above.
      EXPECT_FLOAT_EQ(calibration.calAmplitude, 251.0f);
    }
  }
}

TEST(VelocityTable, SinusoidalIsOneFullPeriod) {
  setUp(512, false);
  calibration.calAmplitude = 10.0f;
  calibration.calCentre = 0.0f;
  const float before = calibration.calFactor;
  fillVelocityTable(false);
  // A quarter period is 128 channels, so the peaks lie at 128 and 384 and the zero crossing at
  // 256.
  EXPECT_NEAR(v(128), 10.0f, 1e-5f);
  EXPECT_NEAR(v(256), 0.0f, 1e-4f);
  EXPECT_NEAR(v(384), -10.0f, 1e-5f);
  for (int i = 1; i <= 512; ++i) ASSERT_NEAR(v(i), 10.0 * std::sin(std::numbers::pi * i / 256.0), 1e-4) << i;
  EXPECT_EQ(calibration.calFactor, before);
  EXPECT_EQ(calibration.calAmplitude, 10.0f);
}

}  // namespace
}  // namespace qfv
