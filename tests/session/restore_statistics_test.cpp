#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <sstream>

#include "app/commands.h"
#include "dialogs/working_forms.h"
#include "app/main_loop.h"
#include "fit/fit_driver.h"
#include "fit/normal_equations.h"
#include "tests/support/demo_run.h"
#include "tests/support/session.h"

namespace qfv {
namespace {

// The part of a fit that the status file does not hold.
struct Statistics {
  int n = 0;
  std::array<float, kMaxParams> values{};
  std::array<float, kMaxParams> errors{};
  std::array<float, kMaxParams * kMaxParams> correlation{};
  float deviation = 0.0f;
  FitState state;
};

bool sameState(const FitState& a, const FitState& b) {
  return a.withinLimit == b.withinLimit && a.interrupted == b.interrupted && a.converged == b.converged &&
         a.chiSquareReduced == b.chiSquareReduced && a.chiSquare == b.chiSquare &&
         a.iterationCount == b.iterationCount && a.relChange == b.relChange && a.chiDrop == b.chiDrop &&
         a.sigmaChange == b.sigmaChange && a.degreesOfFreedom == b.degreesOfFreedom && a.misfit == b.misfit &&
         a.misfitError == b.misfitError;
}

Statistics statistics() {
  Statistics s;
  s.n = fitResult.freeCount;
  s.state = fitResult.state;
  s.deviation = chiSquareDeviation(fitResult);
  for (int k = 1; k <= s.n; ++k) {
    s.values[k - 1] = fitResult.paramValues[k - 1];
    s.errors[k - 1] = paramError(fitResult, k);
    for (int l = 1; l <= s.n; ++l) s.correlation[(k - 1) * kMaxParams + l - 1] = fitResult.normalMatrix[FitResult::nm(k, l)];
  }
  return s;
}

// The demo fit run and saved with the exit dialog's E: its statistics as the run left them.
Statistics fitAndSaveDemo() {
  test::Session s(std::string(test::kDemoFitKeys) + "<ESC><ESC><ESC>E");
  runProgram();
  EXPECT_TRUE(flags.fitDone);
  EXPECT_EQ(fitResult.freeCount, 6);
  return statistics();
}

TEST(RestoredFit, NewRunGetsTheErrorsAndCorrelationsOfTheRestoredValues) {
  test::DemoWorkspace ws;
  const Statistics fitted = fitAndSaveDemo();
  ASSERT_TRUE(ws.exists("COMMON.DAT"));
  ASSERT_GT(fitted.errors[0], 0.0f);

  // A second start: TRANSFER F6, then FIT F6 reports on the screen (option 16 is 0).
  test::Session s("<F1><F6><F6>");
  EXPECT_THROW(runProgram(), ScriptExhausted);
  const Statistics restored = statistics();
  ASSERT_EQ(restored.n, fitted.n);
  EXPECT_TRUE(sameState(restored.state, fitted.state)) << "FitState came with the file";
  for (int k = 0; k < fitted.n; ++k) {
    SCOPED_TRACE(fitModel.paramNames[static_cast<size_t>(k)].trimmed());
    EXPECT_EQ(restored.values[k], fitted.values[k]);
    // The converged fit's last step is small, so its normal equations are nearly those at the end.
    EXPECT_NEAR(restored.errors[k], fitted.errors[k], 0.01f * fitted.errors[k]);
    for (int l = 0; l < fitted.n; ++l)
      EXPECT_NEAR(restored.correlation[k * kMaxParams + l], fitted.correlation[k * kMaxParams + l], 0.01f);
  }
  EXPECT_NEAR(restored.deviation, fitted.deviation, 1.0E-3f);
  EXPECT_FLOAT_EQ(restored.correlation[0], 1.0f);
  // The report shows them: every parameter's row ends in its error again, not in 0.00000.
  EXPECT_TRUE(s.shows("Strong correlation between parameters:"));
  int rows = 0;
  for (int r = 0; r < 25; ++r) {
    const std::string row = s.row(r);
    for (int k = 0; k < fitted.n; ++k) {
      const std::string name = fitModel.paramNames[static_cast<size_t>(k)].trimmed();
      // A row of the parameter table: the name, then the value and the error.
      std::istringstream fields(row.size() > 22 ? row.substr(22) : "");
      double value = 0.0;
      double error = 0.0;
      if (row.rfind(" " + name + " ", 0) != 0 || !(fields >> value >> error)) continue;
      ++rows;
      EXPECT_NEAR(error, fitted.errors[k], 0.01 * fitted.errors[k] + 1.0E-5) << row;
    }
  }
  EXPECT_EQ(rows, fitted.n) << s.screen();
}

TEST(RestoredFit, SameStateInThisRunKeepsTheMatrixTheFitLeft) {
  test::DemoWorkspace ws;
  const Statistics fitted = fitAndSaveDemo();
  // The fit's state is still in memory: the restore brings back the same records, and the
  // matrix stays the one of the fit's last iteration, bit for bit.
  restoreStatus();
  const Statistics restored = statistics();
  EXPECT_EQ(restored.deviation, fitted.deviation);
  for (int k = 0; k < fitted.n; ++k) {
    EXPECT_EQ(restored.errors[k], fitted.errors[k]);
    for (int l = 0; l < fitted.n; ++l)
      EXPECT_EQ(restored.correlation[k * kMaxParams + l], fitted.correlation[k * kMaxParams + l]);
  }
}

// Restores that must not compute anything: the matrix keeps a marker.
struct Unfit {
  const char* name;
  void (*spoil)();
};

class RestoreWithoutStatistics : public ::testing::TestWithParam<Unfit> {};

TEST_P(RestoreWithoutStatistics, NormalMatrixIsLeftAlone) {
  test::DemoWorkspace ws;
  fitAndSaveDemo();
  GetParam().spoil();
  saveStatus();
  test::Session s("x");  // the key for a refused record's INPUT ERROR
  constexpr float kMarker = 12345.0f;
  fitResult.normalMatrix.fill(kMarker);
  restoreStatus();
  EXPECT_TRUE(std::all_of(fitResult.normalMatrix.begin(), fitResult.normalMatrix.end(),
                          [](float x) { return x == kMarker; }));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, RestoreWithoutStatistics,
    ::testing::Values(Unfit{"NoFitDone", [] { flags.fitDone = false; }},
                      Unfit{"ModelOfOtherSize", [] { fitResult.freeCount = 5; }},
                      Unfit{"NoDegreesOfFreedom", [] { fitResult.state.degreesOfFreedom = 0; }},
                      Unfit{"FitBoundsBeyondCapacity", [] { spectrum.fitLast = kMaxChannels + 1; }},
                      Unfit{"ZeroWidth", [] { fitResult.paramValues[5] = 0.0f; }}),
    [](const ::testing::TestParamInfo<Unfit>& info) { return std::string(info.param.name); });

TEST(RestoredFit, RecomputingTouchesNeitherValuesNorLineTable) {
  test::DemoWorkspace ws;
  fitAndSaveDemo();
  const auto values = fitResult.paramValues;
  const auto table = fitResult.lineTable;
  const FitState state = fitResult.state;
  fitResult.normalMatrix.fill(0.0f);
  ASSERT_TRUE(recomputeFinalStatistics());
  EXPECT_EQ(fitResult.paramValues, values);
  EXPECT_EQ(fitResult.lineTable, table);
  EXPECT_TRUE(sameState(fitResult.state, state));
  EXPECT_GT(paramError(fitResult, 1), 0.0f);
}

}  // namespace
}  // namespace qfv
