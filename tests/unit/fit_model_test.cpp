/*
 * Checks the way from free parameters to a model curve: computeLineTable turns a parameter array
 * into background terms plus amplitude, position and width per line, and evaluateModel reads that
 * table at one channel. The table is a snapshot, so a test that changes a parameter or a constant
 * recomputes it before evaluating again. Small tables are worked out by hand, derivatives are held
 * against numerical differences, and the last test runs the same path on the shared working state,
 * with the oracle as reference.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

#include "app/commands.h"
#include "dialogs/working_forms.h"
#include "fit/line_table.h"
#include "fit/model_curve.h"
#include "tests/support/fit_fixtures.h"
#include "tests/support/session.h"

namespace qfv {
namespace {

TEST(FitLineTable, ParametersReachLinesThroughTheTMatrix) {
  auto m = std::make_unique<FitModel>();
  m->curvatureConst = 0.5f;
  m->hasCurvature = 1;
  m->curvatureCoef = 2.0f;
  m->slopeConst = -1.0f;
  m->hasSlope = 1;
  m->slopeCoef = 3.0f;
  m->baseLineConst = 10.0f;
  m->hasBaseLine = 1;
  m->baseLineCoef = 4.0f;
  m->ampParamCount = 2;
  m->posParamCount = 1;
  m->widthParamCount = 1;
  m->lineCount = 3;
  // line 1: both amplitude parameters, line 2: the second only; line 3 has no position entry.
  m->amplitudeMatrix[FitModel::at(1, 1)] = 1.0f;
  m->amplitudeMatrix[FitModel::at(1, 2)] = 2.0f;
  m->amplitudeMatrix[FitModel::at(2, 2)] = -1.0f;
  m->positionMatrix[FitModel::at(1, 1)] = 1.0f;
  m->positionMatrix[FitModel::at(2, 1)] = -1.0f;
  for (int i = 1; i <= 3; ++i) {
    m->widthMatrix[FitModel::at(i, 1)] = 1.0f;
    m->positionConst[i - 1] = 256.5f;
    m->amplitudeConst[i - 1] = 7.0f;
  }
  const float values[] = {0.25f, 2.0f, 3.0f, 100.0f, 10.0f, 5.0f, 2.5f};
  LineTable t{};
  computeLineTable(*m, values, t);
  EXPECT_FLOAT_EQ(t[kCurvatureSlot], 1.0f);  // 0.5 + 0.25 * 2
  EXPECT_FLOAT_EQ(t[kSlopeSlot], 5.0f);      // -1 + 2 * 3
  EXPECT_FLOAT_EQ(t[kBaseLineSlot], 22.0f);  // 10 + 3 * 4
  const float expected[3][3] = {{127.0f, 261.5f, 2.5f}, {-3.0f, 251.5f, 2.5f}, {7.0f, 256.5f, 2.5f}};
  for (int i = 1; i <= 3; ++i)
    for (int q = 0; q < 3; ++q) EXPECT_FLOAT_EQ(t[lineSlot(i) + q], expected[i - 1][q]) << "line " << i << " slot " << q;
  EXPECT_EQ(firstZeroWidthLine(*m, t), 0);
  m->widthConst[1] = -2.5f;
  computeLineTable(*m, values, t);
  EXPECT_EQ(firstZeroWidthLine(*m, t), 2);
}

// One line of amplitude (depth or area) 100 at channel 10, width 2, on a sloping background.
TEST(FitModelCurve, SingleLineDipsBelowTheBackgroundInBothModes) {
  struct Case {
    bool intensity;
    float x;
    float background;
    float dip;
  };
  // Background at 11 is 1000 + 0.5 * 11 + 0.01 * 121 = 1006.71. Width is the full width at half
  // depth, so one channel off centre halves the dip and two give 100 / (1 + 4) = 20. As an area,
  // 100 gives a central depth of 2 * 100 / (pi * 2) = 31.83.
  const Case cases[] = {{false, 10.0f, 1006.0f, 100.0f},     {false, 11.0f, 1006.71f, 50.0f},
                        {false, 12.0f, 1007.44f, 20.0f},     {true, 10.0f, 1006.0f, 31.830988f},
                        {true, 11.0f, 1006.71f, 15.915494f}};
  auto m = std::make_unique<FitModel>();
  m->lineCount = 1;
  LineTable t{};
  t[kCurvatureSlot] = 0.01f;
  t[kSlopeSlot] = 0.5f;
  t[kBaseLineSlot] = 1000.0f;
  t[lineSlot(1)] = 100.0f;
  t[lineSlot(1) + 1] = 10.0f;
  t[lineSlot(1) + 2] = 2.0f;
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << (c.intensity ? "intensity" : "amplitude") << " x=" << c.x);
    const ModelValue plain = evaluateModel(*m, t, c.intensity, c.x);
    float d = -7.0f;
    const ModelValue full = evaluateModel(*m, t, c.intensity, c.x, false, &d);
    for (const ModelValue& v : {plain, full}) {
      EXPECT_NEAR(v.background, c.background, 2e-4);
      EXPECT_NEAR(v.value, c.background - c.dip, 2e-4);
    }
    EXPECT_EQ(d, -7.0f);  // no derivatives asked for: untouched
  }
}

TEST(FitModelCurve, ZeroWidthLineContributesNothing) {
  auto m = std::make_unique<FitModel>();
  m->lineCount = 2;
  m->ampParamCount = 1;
  m->amplitudeMatrix[FitModel::at(1, 1)] = 1.0f;
  // Channel 20 is the centre of the zero-width line, where offset over width would be 0 / 0;
  // channel 19 would divide a non-zero offset by 0. The comparison table gives the same line a
  // normal width and no depth.
  LineTable zeroWidth{};
  zeroWidth[kBaseLineSlot] = 50.0f;
  zeroWidth[lineSlot(1)] = 10.0f;
  zeroWidth[lineSlot(1) + 1] = 20.0f;  // width 0.0
  zeroWidth[lineSlot(2)] = 10.0f;
  zeroWidth[lineSlot(2) + 1] = 100.0f;
  zeroWidth[lineSlot(2) + 2] = 2.0f;
  LineTable noDepth = zeroWidth;
  noDepth[lineSlot(1)] = 0.0f;
  noDepth[lineSlot(1) + 2] = 2.0f;
  for (bool intensity : {false, true}) {
    for (float x : {19.0f, 20.0f}) {
      SCOPED_TRACE(testing::Message() << intensity << " x=" << x);
      EXPECT_EQ(evaluateModel(*m, zeroWidth, intensity, x).value, evaluateModel(*m, noDepth, intensity, x).value);
      // One float is enough for the derivatives because the model has a single free parameter. It
      // starts at 1 so that the expected 0 must have been written.
      float d = 1.0f;
      const ModelValue v = evaluateModel(*m, zeroWidth, intensity, x, true, &d);
      EXPECT_EQ(d, 0.0f);
      EXPECT_NEAR(v.value, 50.0f, 0.01f);  // the other line, 80 channels away, barely dips
    }
  }
}

// The derivatives against central differences of the model itself, parameter by parameter,
// at channels across the sextet's lines and between them.
TEST(FitModelCurve, DerivativesMatchDifferencesOfTheModel) {
  for (bool intensity : {false, true}) {
    SCOPED_TRACE(intensity ? "intensity" : "amplitude");
    auto m = std::make_unique<FitModel>();
    fixture::makeSextet(*m, 0.05f, 256.5f, intensity);
    // curvature and slope in front of the base line, as the parameter order has them
    m->hasCurvature = m->hasSlope = 1;
    m->curvatureCoef = 1.0E-3f;
    m->slopeCoef = 0.1f;
    float v[8] = {2.0f, 30.0f};
    fixture::sextetValues(v + 2, intensity);
    const int n = 8;
    LineTable t{};
    for (float x : {140.0f, 150.5f, 200.0f, 245.0f, 262.3f, 300.0f, 370.0f}) {
      // Needed again for each x, since the difference lambda below leaves t holding a shifted
      // parameter set.
      computeLineTable(*m, v, t);
      float d[kMaxParams];
      evaluateModel(*m, t, intensity, x, true, d);
      for (int k = 0; k < n; ++k) {
        auto centralDifference = [&](float h) {
          float up[8], down[8];
          std::copy_n(v, n, up);
          std::copy_n(v, n, down);
          up[k] += h;
          down[k] -= h;
          computeLineTable(*m, up, t);
          const float yUp = evaluateModel(*m, t, intensity, x).value;
          computeLineTable(*m, down, t);
          const float yDown = evaluateModel(*m, t, intensity, x).value;
          // Divides by the distance between the stored floats, not by 2h, because adding h to a
          // float rounds and the real step differs slightly.
          return (static_cast<double>(yUp) - yDown) / (static_cast<double>(up[k]) - down[k]);
        };
        // The step scales with the parameter, so a value of 0 would give h = 0 and an undefined
        // quotient; the values under test have to be non-zero.
        const float h = std::fabs(v[k]) * 2.0E-3f;
        // Richardson's step removes the second-order error of the central difference.
        const double difference = (4.0 * centralDifference(h / 2) - centralDifference(h)) / 3.0;
        // rounding of y (about 1e6 x 6e-8) over the steps, and a relative allowance
        const double tolerance = 0.3 / h + 1e-3 * std::fabs(difference);
        EXPECT_NEAR(d[k], difference, tolerance) << "x=" << x << " parameter " << k + 1;
      }
    }
  }
}

TEST(FitModelCurve, CurveOfTheWorkingStateFollowsTheParameters) {
  test::Session s;
  fixture::makeSextet(fitModel, 0.05f, 256.5f, false);
  fitResult.freeCount = 6;
  fixture::sextetValues(fitResult.paramValues.data(), false);
  spectrum.channelCount = 300;
  std::vector<float> curve(kMaxChannels, -1.0f);
  // No line table is computed here beforehand. The comparison below shows that this call also
  // refreshes fitResult.lineTable from paramValues.
  computeModelCurve(curve);
  float table[kMaxLineTable] = {};
  oracle::lineTable(fitModel, fitResult.paramValues.data(), table);
  for (int q = 0; q < kMaxLineTable; ++q) ASSERT_FLOAT_EQ(fitResult.lineTable[q], table[q]) << q;
  for (int n = 1; n <= 300; ++n) {
    float b;
    const float y = oracle::model(fitModel, table, false, static_cast<float>(n), nullptr, b);
    // Just below 2^20 neighbouring floats are 0.0625 apart, so 0.1 allows little more than one
    // rounding step on a curve near 1e6.
    ASSERT_NEAR(curve[n - 1], y, 0.1f) << n;
    ASSERT_EQ(modelValueAt(static_cast<float>(n)), curve[n - 1]);
  }
  EXPECT_EQ(curve[300], -1.0f);  // only channelCount values are written
  EXPECT_LT(modelValueAt(256.5f + (0.30f - 5.3285f + 0.05f) / 0.05f), 0.95e6f);  // line 1 is there
}

}  // namespace
}  // namespace qfv
