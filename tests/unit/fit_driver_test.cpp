/*
 * Runs the whole fit on synthetic spectra and checks its values, errors, end conditions and screen
 * messages. A test opens a session with the keys to be typed, lets a loader fill the global model,
 * spectrum and start values, sets the options and calls runFit, which leaves its results in
 * fitResult. The order matters: loaders reset the iteration count and the start values, so special
 * settings have to come after them. Smaller tests check the channel step, the convergence rule and
 * the stall rule on their own.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <functional>
#include <limits>
#include <string>

#include "app/commands.h"
#include "dialogs/working_forms.h"
#include "dialogs/fit_dialog.h"
#include "fit/fit_driver.h"
#include "fit/line_table.h"
#include "platform/pc.h"
#include "tests/support/fit_fixtures.h"
#include "tests/support/fit_oracle.h"
#include "tests/support/session.h"

namespace qfv {
namespace {

// The pause at the end of a fit is a global setting. It is set to zero to keep the many fits here
// quick, and put back afterwards for tests outside this fixture.
class FitDriver : public testing::Test {
 protected:
  void SetUp() override {
    saved_ = fitEndPause;
    fitEndPause = std::chrono::milliseconds(0);
  }
  void TearDown() override { fitEndPause = saved_; }

 private:
  std::chrono::milliseconds saved_{};
};

// stop question, display (0 shows), cage, unlimited iterations, points to skip
void useOptions(int stop, int display, int cage, int unlimited, int skip = 0) {
  profile.option(1) = stop;
  profile.option(11) = 0;
  // runFit may set this option back to 0 when too many channels would be skipped, so tests read it
  // again after the fit.
  profile.option(12) = skip;
  profile.option(13) = cage;
  profile.option(14) = display;
  profile.option(15) = unlimited;
}

void finishModel(int freeCount) {
  fitResult.freeCount = freeCount;
  // The count goes on from one runFit to the next, so a loader has to clear it for a new problem.
  fitResult.state.iterationCount = 0;
  flags.hasSpectrum = flags.hasTmatrix = flags.hasParameters = flags.fitDone = true;
}

// A base line alone (the one line has no depth) fitted to 512 channels of constant counts; the
// cage lets the base line move 0.05 x start + 0.01 per iteration.
void baseLineFit(float counts, float start) {
  fitModel.hasBaseLine = 1;
  fitModel.baseLineCoef = 1.0f;
  fitModel.lineCount = 1;
  fitModel.widthConst[0] = 4.0f;
  fitModel.positionConst[0] = 100.0f;
  fitModel.paramNames[0] = "BASE LINE";
  spectrum.channelCount = 512;
  // Channels 6 to 507 make 502 fitted channels, the number behind the degrees of freedom and
  // chi-square sums expected further down.
  spectrum.fitFirst = 6;
  spectrum.fitLast = 507;
  for (int n = 1; n <= 512; ++n) spectrum.counts[n - 1] = counts;
  fitResult.paramValues[0] = start;
  finishModel(1);
}

// The sextet with noise; start values off the truth.
void sextetFit(bool intensity, uint64_t seed, float* truth) {
  spectrum.intensityMode = intensity;
  fixture::makeSextet(fitModel, 0.05f, 256.5f, intensity);
  fixture::sextetValues(truth, intensity);
  fixture::Noise noise(seed);
  fixture::makeSpectrum(spectrum, fitModel, truth, 512, &noise);
  // No parameter starts at its true value, so the fit has real steps to take. The caller passes
  // room for six floats in truth and gets the true values back for comparison.
  const float start[6] = {truth[0] * 1.002f, truth[1] * 0.8f, truth[2] + 0.04f, truth[3] - 0.3f, truth[4] + 0.02f,
                          truth[5] * 1.2f};
  std::copy_n(start, 6, fitResult.paramValues.begin());
  finishModel(6);
}

// One line whose position starts 30 channels from the data's line: many small steps.
void slowPositionFit() {
  fitModel.lineCount = 1;
  fitModel.posParamCount = 1;
  fitModel.positionMatrix[FitModel::at(1, 1)] = 1.0f;
  fitModel.amplitudeConst[0] = 1000.0f;
  fitModel.widthConst[0] = 10.0f;
  fitModel.baseLineConst = 10000.0f;
  fitModel.paramNames[0] = "POSITION";
  const float truth[1] = {100.0f};
  // No noise is added, so the slow progress comes from the start position alone.
  fixture::makeSpectrum(spectrum, fitModel, truth, 256, nullptr);
  fitResult.paramValues[0] = 130.0f;
  finishModel(1);
}

// Row r and the rows after it as one text (a record longer than 80 columns wraps).
std::string rowsFrom(const test::Session& s, int r, int count) {
  std::string text;
  for (int i = r; i < r + count && i < 25; ++i) text += s.row(i);
  return text;
}

int rowWith(const test::Session& s, const std::string& text) {
  for (int r = 0; r < 25; ++r)
    if (s.row(r).find(text) != std::string::npos) return r;
  // A text broken over two rows is not found, so callers look for its first part and then read on
  // with rowsFrom.
  return -1;
}

TEST_F(FitDriver, SyntheticSpectraRecoverTheirParameters) {
  enum Mode { kAmplitude, kIntensity, kDivided };
  for (Mode mode : {kAmplitude, kIntensity, kDivided}) {
    SCOPED_TRACE(mode);
    test::Session s;
    float truth[6];
    sextetFit(mode == kIntensity, 40 + mode, truth);
    if (mode == kDivided) {
      // ratio to 1.0E6 counts, with the errors of that ratio behind the spectrum
      for (int n = 1; n <= 512; ++n) {
        // The error must be taken before the count is scaled in the next statement. A count of
        // 1.0E6 becomes the ratio 1 with the error 1000 / 1.0E6 = 0.001, stored 512 channels
        // further on.
        spectrum.counts[n + 511] = std::sqrt(spectrum.counts[n - 1]) / 1.0E6f;
        spectrum.counts[n - 1] /= 1.0E6f;
      }
      flags.divided = true;
      // Just the first two parameters grow with the counts; positions and the width are in
      // channels and keep their values.
      for (int k : {0, 1}) {
        truth[k] /= 1.0E6f;
        fitResult.paramValues[k] /= 1.0E6f;
      }
    }
    useOptions(0, 1, 1, 1);
    runFit();
    const FitState& st = fitResult.state;
    EXPECT_TRUE(st.converged);
    EXPECT_FALSE(st.interrupted);
    EXPECT_TRUE(st.withinLimit);
    EXPECT_EQ(st.degreesOfFreedom, 502 - 6);
    EXPECT_NEAR(st.chiSquareReduced, 1.0f, 0.15f);  // the noise has the weights' variance
    EXPECT_FALSE(s.shows("Fit interrupted"));
    for (int k = 1; k <= 6; ++k) {
      const float error = paramError(fitResult, k);
      EXPECT_GT(error, 0.0f);
      EXPECT_NEAR(fitResult.paramValues[k - 1], truth[k - 1], 3.0f * error) << fitModel.paramNames[k - 1].trimmed();
      EXPECT_FLOAT_EQ(fitResult.normalMatrix[FitResult::nm(k, k)], 1.0f);  // correlation matrix
    }
  }
}

// Fitted again and again to noise copies of one sextet, each value scatters as much as the
// error the fit reports for it: the errors are standard errors.
TEST_F(FitDriver, ReportedErrorsMatchTheScatterOfNoiseCopies) {
  // With 1000 copies the scatter itself is known to about 1 / sqrt(2 x 999), or 2.2 percent, so
  // the limit of 10 percent below leaves room for chance but still catches wrongly scaled errors.
  constexpr int kCopies = 1000;
  test::Session s;
  double sum[6] = {}, sumSquares[6] = {}, errorSum[6] = {};
  float truth[6];
  for (int copy = 0; copy < kCopies; ++copy) {
    sextetFit(false, 1000 + static_cast<uint64_t>(copy), truth);
    useOptions(0, 1, 1, 1);
    runFit();
    ASSERT_TRUE(fitResult.state.converged) << "copy " << copy;
    for (int k = 0; k < 6; ++k) {
      // Summing differences from the truth keeps the numbers small. Squares of the full values
      // would lose digits in the subtraction that gives the variance.
      const double v = fitResult.paramValues[k] - truth[k];
      sum[k] += v;
      sumSquares[k] += v * v;
      errorSum[k] += paramError(fitResult, k + 1);
    }
  }
  for (int k = 0; k < 6; ++k) {
    const double mean = sum[k] / kCopies;
    const double scatter = std::sqrt((sumSquares[k] - kCopies * mean * mean) / (kCopies - 1));
    const double meanError = errorSum[k] / kCopies;
    EXPECT_NEAR(scatter / meanError, 1.0, 0.10) << fitModel.paramNames[k].trimmed() << ": scatter " << scatter
                                                << ", mean error " << meanError;
  }
}

TEST_F(FitDriver, SameIterationsAndValuesAsTheReferenceFit) {
  test::Session s;
  float truth[6];
  sextetFit(false, 7, truth);
  useOptions(0, 1, 1, 1);
  // runFit overwrites the parameter values, so the start is copied and the reference fit is run
  // before it.
  const std::vector<float> start(fitResult.paramValues.begin(), fitResult.paramValues.begin() + 6);
  const oracle::FitOutcome reference =
      oracle::fit(oracle::Problem{spectrum, calibration, flags, fitModel}, start.data(), 10000);
  runFit();
  ASSERT_TRUE(reference.converged);
  EXPECT_TRUE(fitResult.state.converged);
  EXPECT_EQ(fitResult.state.iterationCount, reference.iterations);
  EXPECT_NEAR(fitResult.state.chiSquare, reference.chiSquare, 1e-4 * reference.chiSquare);
  for (int k = 1; k <= 6; ++k)
    EXPECT_NEAR(fitResult.paramValues[k - 1], reference.values[k - 1], 0.01f * paramError(fitResult, k)) << k;
}

TEST_F(FitDriver, ChannelStepFromTheSkipOption) {
  struct Case {
    int32_t skip, channels, freeCount, step, skipAfter;
  };
  // The skip has to stay below channels / parameters / 2, here 512 / 10 / 2 = 25. So 24 gives a
  // step of 25, while 25 and 30 are set to 0 and give a step of 1. A skip of 1 or a negative one
  // also gives 1 but is kept. The largest integer must be refused before 1 is added, or it would
  // overflow.
  const Case cases[] = {{3, 512, 10, 4, 3},   {30, 512, 10, 1, 0}, {24, 512, 10, 25, 24}, {25, 512, 10, 1, 0},
                        {2, 512, 10, 3, 2},   {1, 512, 10, 1, 1},  {0, 512, 10, 1, 0},    {-4, 512, 10, 1, -4},
                        {2147483647, 512, 1, 1, 0}};
  for (const Case& c : cases) {
    int32_t skip = c.skip;
    EXPECT_EQ(fitChannelStep(skip, c.channels, c.freeCount), c.step) << c.skip;
    EXPECT_EQ(skip, c.skipAfter) << c.skip;
  }
}

TEST_F(FitDriver, ConvergenceRuleAtEachLimit) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  // nextafter gives the neighbouring float, the closest possible test of a strict "less than": a
  // measure equal to its limit does not count as converged.
  auto below = [](float limit) { return std::nextafter(limit, 0.0f); };
  // Every measure well inside, then each one at, just inside and just outside its limit.
  struct Case {
    float rel, chi, sigma;
    bool converged;
  };
  const float rel = 0.001f, chi = 0.001f, sigma = 0.01f;
  // A comparison with NaN is false, so an undefined measure must not pass as converged.
  const Case cases[] = {
      {rel, chi, sigma, true},
      {below(kRelChangeLimit), chi, sigma, true},
      {kRelChangeLimit, chi, sigma, false},
      {std::nextafter(kRelChangeLimit, 1.0f), chi, sigma, false},
      {rel, below(kChiDropLimit), sigma, true},
      {rel, kChiDropLimit, sigma, false},
      {rel, std::nextafter(kChiDropLimit, 1.0f), sigma, false},
      {rel, -50.0f, sigma, true},  // chi-square rose: the drop is negative
      {rel, chi, below(kSigmaChangeLimit), true},
      {rel, chi, kSigmaChangeLimit, false},
      {rel, chi, std::nextafter(kSigmaChangeLimit, 1.0f), false},
      {nan, chi, sigma, false},
      {rel, chi, nan, false},
  };
  EXPECT_EQ(kRelChangeLimit, 0.01f);
  EXPECT_EQ(kChiDropLimit, 0.02f);
  EXPECT_EQ(kSigmaChangeLimit, 0.2f);
  for (const Case& c : cases)
    EXPECT_EQ(fitConverged(c.rel, c.chi, c.sigma), c.converged) << c.rel << " " << c.chi << " " << c.sigma;
}

TEST_F(FitDriver, StallRuleNeedsThreeIterations) {
  // The three factors are multiplied, and the limit lies between the two products noted here. Two
  // iterations are too few even with small factors.
  EXPECT_TRUE(stepsTooSmall(3, 0.4f, 0.1f, 0.1f));  // 0.004
  EXPECT_FALSE(stepsTooSmall(2, 0.4f, 0.1f, 0.1f));
  EXPECT_FALSE(stepsTooSmall(3, 0.2f, 0.2f, 0.2f));  // 0.008
  EXPECT_FALSE(stepsTooSmall(9, 1.0f, 1.0f, 1.0f));  // no cage: never
}

// The sextet with curvature and slope in front (8 parameters), or also split into two
// amplitude and two width parameters (10).
void widerSextetFit(int freeCount) {
  float truth[kMaxParams] = {};
  FitModel& m = fitModel;
  fixture::makeSextet(m, 0.05f, 256.5f, false);
  float sextet[6];
  fixture::sextetValues(sextet, false);
  m.hasCurvature = m.hasSlope = 1;
  m.curvatureCoef = 1.0E-4f;
  m.slopeCoef = 0.01f;
  m.paramNames[6] = m.paramNames[0];
  // k walks through the parameters in the model's order: curvature, slope, base line, amplitudes,
  // the three position values, then widths. The truth must follow that order, or each later value
  // would land on the wrong parameter.
  int k = 2;
  truth[0] = 1.0f;
  truth[1] = 2.0f;
  truth[k++] = sextet[0];
  truth[k++] = sextet[1];
  if (freeCount == 10) {
    m.ampParamCount = m.widthParamCount = 2;
    for (int i = 4; i <= 6; ++i) {
      m.amplitudeMatrix[FitModel::at(i, 2)] = m.amplitudeMatrix[FitModel::at(i, 1)];
      m.amplitudeMatrix[FitModel::at(i, 1)] = 0.0f;
      m.widthMatrix[FitModel::at(i, 2)] = m.widthMatrix[FitModel::at(i, 1)];
      m.widthMatrix[FitModel::at(i, 1)] = 0.0f;
    }
    truth[k++] = sextet[1];
  }
  truth[k++] = sextet[2];
  truth[k++] = sextet[3];
  truth[k++] = sextet[4];
  truth[k++] = sextet[5];
  if (freeCount == 10) truth[k++] = sextet[5];
  for (int j = 1; j <= freeCount; ++j) m.paramNames[j - 1] = "P" + std::to_string(j);
  fixture::Noise noise(3);
  fixture::makeSpectrum(spectrum, m, truth, 512, &noise);
  for (int j = 0; j < freeCount; ++j) fitResult.paramValues[j] = truth[j] * 1.001f;
  finishModel(freeCount);
}

TEST_F(FitDriver, DegreesOfFreedomFollowTheChannelSet) {
  struct Case {
    int freeCount, skip, emptyChannel, skipAfter, degrees;
  };
  // With a skip of 3 the set is 6, 10, ..., 506, or 501 / 4 + 1 = 126 channels, leaving 116
  // degrees of freedom. Channel 102 = 6 + 4 x 24 belongs to it and costs one more when empty;
  // channel 101 does not. A skip of 24 leaves 21 channels and 11 degrees.
  const Case cases[] = {
      {8, 0, 0, 0, 494},                     // channels 6..507: 502 - 8
      {8, 0, 100, 0, 493},                   // an empty channel of the set
      {10, 3, 0, 3, (507 - 6) / 4 + 1 - 10},  // limit 512 / 10 / 2 = 25: every fourth channel
      {10, 3, 102, 3, (507 - 6) / 4 + 1 - 10 - 1},
      {10, 3, 101, 3, (507 - 6) / 4 + 1 - 10},  // not in the set
      {10, 30, 0, 0, 502 - 10},                  // too many skipped: reset, every channel
      {10, 24, 0, 24, (507 - 6) / 25 + 1 - 10},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.freeCount << " skip " << c.skip << " empty " << c.emptyChannel);
    test::Session s;
    widerSextetFit(c.freeCount);
    if (c.emptyChannel) spectrum.counts[c.emptyChannel - 1] = 0.0f;
    useOptions(0, 1, 1, 1, c.skip);
    runFit();
    EXPECT_EQ(fitResult.state.degreesOfFreedom, c.degrees);
    EXPECT_EQ(profile.option(12), c.skipAfter);
    EXPECT_GE(fitResult.state.iterationCount, 1);
  }
}

TEST_F(FitDriver, EndsAndTheirMessages) {
  struct Case {
    const char* name;
    std::function<void()> load;
    int stop, display, cage, unlimited, skip;
    const char* keys;
    bool converged, withinLimit;
    // A positive number is compared exactly, -1 leaves the count unchecked, and -2 asks for more
    // than 10 but at most 50.
    int iterations;
    std::vector<std::string> shown;
  };
  // From 100 the cage allows 0.05 x 100 + 0.01 = 5.01 per iteration. The message lists the newest
  // factor last: 5.01 / 60.12 = 0.083 belongs to the first step and 0.100 to the third, so VV1 is
  // the latest one.
  const Case cases[] = {
      {"converged", [] { float t[6]; sextetFit(false, 1, t); }, 0, 1, 1, 1, 0, "", true, true, -1, {}},
      {"user stops", [] { baseLineFit(160.12f, 100.0f); }, 1, 1, 1, 1, 0, "Y", false, true, 1,
       {"STOP FIT (Y/N):Y", "Fit interrupted - ,  via IACS(1)"}},
      {"user goes on, steps too small", [] { baseLineFit(160.12f, 100.0f); }, 1, 1, 1, 1, 0, "Nn\r", false, true, 3,
       {"STOP FIT (Y/N):N", "Fit interrupted - ,  via IACS(1)"}},
      // each caged step moves 5.01: factors 5.01 / 60.12, / 55.11, / 50.10
      {"steps too small", [] { baseLineFit(160.12f, 100.0f); }, 0, 1, 1, 1, 0, "", false, true, 3,
       {"Fit interrupted - ,  because of too small steps/  VV1= 0.100 VV2= 0.091 VV3= 0.083"}},
      {"without cage no stall", [] { baseLineFit(160.12f, 100.0f); }, 0, 1, 0, 1, 0, "", true, true, 2, {}},
      // every correction 0.0 under the cage: the empty step is taken and the fit has converged
      {"exact start", [] { baseLineFit(100.0f, 100.0f); }, 1, 0, 1, 1, 0, "", true, true, 1, {}},
      {"ten iterations", [] { slowPositionFit(); }, 0, 1, 1, 0, 0, "", false, false, 10,
       {"Fit interrupted - ,  Maximum number of iterations reached"}},
      {"no limit when restarting", [] { baseLineFit(1000.0f, 100.0f); }, 0, 1, 1, 0, 1, "", true, true, -2, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    test::Session s(c.keys);
    c.load();
    useOptions(c.stop, c.display, c.cage, c.unlimited, c.skip);
    const float start = fitResult.paramValues[0];
    runFit();
    const FitState& st = fitResult.state;
    EXPECT_EQ(st.converged, c.converged);
    EXPECT_EQ(st.interrupted, !c.converged);
    EXPECT_EQ(st.withinLimit, c.withinLimit);
    if (c.iterations > 0) {
      EXPECT_EQ(st.iterationCount, c.iterations);
    }
    if (c.iterations == -2) {
      // more than ten, and far fewer than with the step limits of the first set-up
      EXPECT_GT(st.iterationCount, 10);
      EXPECT_LE(st.iterationCount, 50);
      EXPECT_EQ(profile.option(12), 1);
    }
    // A fit that converges in its one iteration may have started at the solution, so its value
    // need not change. One stopped after a single iteration has still taken its step and must show
    // a new value.
    if (c.iterations != 1 || !c.converged) {
      EXPECT_NE(fitResult.paramValues[0], start);
    }
    EXPECT_EQ(s.keysLeft(), 0u);
    for (const std::string& text : c.shown) {
      // A long message may wrap at column 80, so its first 40 characters find the row and two
      // joined rows are compared with the whole text.
      const int r = rowWith(s, text.substr(0, 40));
      ASSERT_GE(r, 0) << text << "\n" << s.screen();
      EXPECT_NE(rowsFrom(s, r, 2).find(text), std::string::npos) << s.screen();
    }
    if (c.shown.empty()) {
      EXPECT_FALSE(s.shows("Fit interrupted")) << s.screen();
    }
    EXPECT_FALSE(s.shows("ITERATION"));
  }
}

// Restarting under option 12 = 1 there is no iteration limit: a key ends the fit as the stop
// answer does, and with no one at the keyboard the limit counts over the restarts.
TEST_F(FitDriver, RestartingFitEndsOnAKeyOrAtTheLimitOverItsRestarts) {
  struct Case {
    const char* name;
    bool keyPressed, withinLimitSet;
    int unlimited;
    int iterations;
    bool withinLimit;
    const char* shown;
  };
  const Case cases[] = {
      {"key after the first iteration", true, false, 1, 1, true, "Fit interrupted - ,  via IACS(1)"},
      {"key with the limit set", true, true, 0, 1, true, "Fit interrupted - ,  via IACS(1)"},
      {"limit of 10 over 10 restarts", false, true, 0, 10, false,
       "Fit interrupted - ,  Maximum number of iterations reached"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    test::Session s(c.keyPressed ? "x" : "");
    // The key comes in when the fit polls the keyboard between iterations, without the fit having
    // to wait for it.
    s.frontEnd().deliverOnPoll = true;
    slowPositionFit();
    useOptions(0, 1, 1, c.unlimited, 1);
    fitRestartsWithinLimit = c.withinLimitSet;
    runFit();
    // The flag is global and is cleared before the checks, so a failing ASSERT could not carry it
    // into the next fit.
    fitRestartsWithinLimit = false;
    const FitState& st = fitResult.state;
    EXPECT_EQ(st.iterationCount, c.iterations);
    EXPECT_FALSE(st.converged);
    EXPECT_TRUE(st.interrupted);
    EXPECT_EQ(st.withinLimit, c.withinLimit);
    EXPECT_EQ(profile.option(12), 1);
    EXPECT_EQ(s.keysLeft(), 0u);
    EXPECT_EQ(pc().keys.size(), 0u);  // the key is taken, not left for the menu
    EXPECT_TRUE(s.shows(c.shown)) << s.screen();
    EXPECT_GT(paramError(fitResult, 1), 0.0f);  // the statistics of the last step
  }
}

// Two width parameters that drive the lines all but alike: the normal matrix is nearly
// singular, and the rounding of its inverse may leave a diagonal that is not positive.
void twinWidthFit(float twist) {
  float truth[7];
  fixture::makeSextet(fitModel, 0.05f, 256.5f, false);
  fixture::sextetValues(truth, false);
  fixture::makeSpectrum(spectrum, fitModel, truth, 512, nullptr);
  fitModel.widthParamCount = 2;
  for (int i = 1; i <= 6; ++i) fitModel.widthMatrix[FitModel::at(i, 2)] = (i == 1 ? 1.0f + twist : 1.0f) / 0.05f;
  fitModel.paramNames[6] = "LINE WIDTH 2";
  truth[5] = truth[6] = 0.125f;
  std::copy_n(truth, 7, fitResult.paramValues.begin());
  finishModel(7);
}

TEST_F(FitDriver, ErrorsTheInverseCannotGiveAreUndefinedAndSaidSo) {
  bool found = false;
  // Whether rounding spoils the inverse cannot be told beforehand, so growing twists are tried
  // until one does. Fits that do not converge are passed over, and for the others the message must
  // appear exactly when an error is undefined.
  for (int twist = 1; twist <= 40 && !found; ++twist) {
    test::Session s("x");  // for the key wait of a refused fit
    twinWidthFit(static_cast<float>(twist) * 1.0E-6f);
    useOptions(0, 1, 1, 0);
    runFit();
    if (!fitResult.state.converged) continue;
    int undefined = 0;
    for (int k = 1; k <= 7; ++k) undefined += std::isnan(paramError(fitResult, k)) ? 1 : 0;
    const bool said = s.shows("ERRORS UNDEFINED - normal matrix not positive definite at LINE WIDTH");
    EXPECT_EQ(said, undefined > 0) << s.screen();
    if (undefined == 0) continue;
    found = true;
    SCOPED_TRACE(twist);
    EXPECT_EQ(s.keysLeft(), 1u);  // the end line waits for no key
    for (int k = 1; k <= 5; ++k) EXPECT_GT(paramError(fitResult, k), 0.0f) << k;  // the well-defined ones
  }
  EXPECT_TRUE(found) << "no twist of the widths left a diagonal that is not positive";
}

TEST_F(FitDriver, OneMoreIterationAfterTheLimit) {
  test::Session s;
  slowPositionFit();
  useOptions(0, 1, 1, 0);
  runFit();
  ASSERT_EQ(fitResult.state.iterationCount, 10);
  const float after10 = fitResult.paramValues[0];
  io::console().closeRecord();
  runFit();
  // The count goes on from 10, and the limit ends the fit after one more step, so the value still
  // moves and the message appears a second time.
  EXPECT_EQ(fitResult.state.iterationCount, 11);
  EXPECT_FALSE(fitResult.state.withinLimit);
  EXPECT_TRUE(fitResult.state.interrupted);
  EXPECT_NE(fitResult.paramValues[0], after10);
  const std::string screen = s.screen();
  const std::string message = "Fit interrupted - ,  Maximum number of iterations reached";
  const size_t first = screen.find(message);
  ASSERT_NE(first, std::string::npos);
  EXPECT_NE(screen.find(message, first + 1), std::string::npos);  // once for each run
}

TEST_F(FitDriver, IterationTableShowsValuesCorrectionsAndMeasures) {
  test::Session s("Y");
  baseLineFit(160.12f, 100.0f);
  useOptions(1, 0, 1, 1);
  runFit();
  // chi-square 502 x 55.11^2 / 160.12 after the first step; the measures 60.12 / 110.01,
  // (11331.73 - 9521.80) / 501, 60.12 / sqrt(160.12 / 1004) / sqrt(9521.80 / 501)
  const int r = rowWith(s, "ITERATION");
  ASSERT_GE(r, 2) << s.screen();
  EXPECT_EQ(s.row(r - 1).find_first_not_of(' '), std::string::npos);
  EXPECT_EQ(s.row(r - 2).find_first_not_of(' '), std::string::npos);
  auto startsWith = [&](int row, const std::string& text) {
    EXPECT_EQ(s.row(row).substr(0, text.size()), text) << "row " << row;
  };
  startsWith(r, " ITERATION  1     CHI**2=");
  // 12 columns, 2 decimals; the single-precision sum of 502 terms is good to a few 0.01
  const std::string chi = s.row(r).substr(25, 12);
  // 9521.80 takes seven places, so five blanks precede it in a field of 12 and the point falls at
  // index 9. The digits are compared as a number because the last ones depend on rounding.
  EXPECT_EQ(chi.substr(0, 5), "     ");
  EXPECT_EQ(chi[9], '.');
  EXPECT_NEAR(std::stod(chi), 9521.80, 0.1);
  startsWith(r + 2, " PARAMETER" + std::string(20, ' ') + "VALUE" + std::string(7, ' ') + "CORRECTION");
  // the name in 20 columns, value and correction in 15 with 4 decimals
  startsWith(r + 4, " BASE LINE" + std::string(11 + 7, ' ') + "105.0100" + std::string(8, ' ') + "60.1200");
  // Three measures stand beside their convergence limits 0.01, 0.02 and 0.2. The fourth is the
  // share of the wanted step that the cage let through, 5.01 / 60.12 = 0.0833, where 1.0 means an
  // uncut step.
  startsWith(r + 6, "     0.55 (0.01)    3.61 (0.02)   34.53 (0.2)  0.0833 (1.0)");
  EXPECT_EQ(s.row(r + 7).find_first_not_of(' '), std::string::npos);
  EXPECT_EQ(s.row(r + 8).substr(0, 16), "STOP FIT (Y/N):Y");
}

TEST_F(FitDriver, FirstIterationConvergenceShowsNoTable) {
  test::Session s;
  float truth[6];
  sextetFit(false, 2, truth);
  useOptions(0, 1, 1, 1);
  runFit();
  ASSERT_TRUE(fitResult.state.converged);
  const int before = fitResult.state.iterationCount;
  // The table is switched on for the second fit, which starts from converged values and ends after
  // one iteration, so there is still nothing to show.
  profile.option(14) = 0;
  runFit();
  EXPECT_TRUE(fitResult.state.converged);
  EXPECT_EQ(fitResult.state.iterationCount, before + 1);
  EXPECT_FALSE(s.shows("ITERATION"));
}

TEST_F(FitDriver, UndefinedCasesAreRefusedAndLeaveTheValues) {
  struct Case {
    const char* name;
    std::function<void()> load;
    std::vector<std::string> shown;
    bool statistics;  // from the normal equations solved before the problem
  };
  auto sextet = [] {
    float t[6];
    sextetFit(false, 5, t);
  };
  const Case cases[] = {
      {"no free parameter",
       [] {
         baseLineFit(100.0f, 90.0f);
         // The base line and the free count are both taken away, so model and count agree and the
         // fit reports the lack of parameters. The next case changes the count alone to reach the
         // mismatch message.
         fitModel.hasBaseLine = 0;
         fitResult.freeCount = 0;
       },
       {"NO FREE PARAMETER - nothing to fit"}, false},
      {"model and count disagree",
       [] {
         baseLineFit(100.0f, 90.0f);
         fitResult.freeCount = 2;
       },
       {"FIT MODEL DOES NOT MATCH ITS PARAMETERS - read the T-matrix again"}, false},
      {"empty channel set",
       [] {
         baseLineFit(100.0f, 90.0f);
         // The last bound is now 5 with the first at 6, so the set holds no channel.
         spectrum.fitLast = spectrum.fitFirst - 1;
       },
       {"NO CHANNEL TO FIT - check the fit bounds"}, false},
      {"bounds past the spectrum",
       [] {
         baseLineFit(100.0f, 90.0f);
         spectrum.fitLast = 600;
       },
       {"NO CHANNEL TO FIT - check the fit bounds"}, false},
      {"no degrees of freedom",
       [&] {
         sextet();
         spectrum.fitLast = 11;  // 6 channels, 6 parameters
       },
       {"NO DEGREES OF FREEDOM - fewer fitted channels than free parameters"}, false},
      {"width 0.0",
       [&] {
         sextet();
         fitResult.paramValues[5] = 0.0f;
       },
       {"WIDTH 0.0 AT line   1 - fit not possible"}, false},
      {"infinite weight",
       [] {
         baseLineFit(100.0f, 90.0f);
         spectrum.channelCount = 256;
         spectrum.fitLast = 251;
         flags.divided = true;
         for (int n = 257; n <= 512; ++n) spectrum.counts[n - 1] = 1.0f;
         // The error of channel i is kept at 256 + i. An error of 0.0 gives an infinite weight,
         // which makes chi-square infinite or undefined.
         spectrum.counts[256 + 50 - 1] = 0.0f;  // error 0.0 of channel 50
       },
       {"CHI**2 NOT FINITE - fit not possible"}, false},
      {"singular normal matrix",
       [&] {
         sextet();
         // Without its column the third position parameter moves no line. Its derivatives are
         // zero, and so are its row and column in the normal matrix, which then has no inverse.
         for (int i = 1; i <= 6; ++i) fitModel.positionMatrix[FitModel::at(i, 3)] = 0.0f;
       },
       {"Fit interrupted - , singular normal matrix at QUADRUPOLE SHIFT", "Parameters left as they were"}, false},
      {"step overflows chi-square",
       [] {
         // The start fits every weighted channel exactly; a count of 5E-10, outside the
         // chi-square sums but weighted 2E9 in the normal equations, pulls the base line to 0,
         // where each residual of 1E21 squares beyond the float range.
         baseLineFit(1.0E21f, 1.0E21f);
         spectrum.counts[199] = 5.0E-10f;
       },
       {"Fit interrupted - , the step gives CHI**2 not finite", "Parameters left as they were"}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    test::Session s("x");
    c.load();
    useOptions(0, 1, 1, 1);
    // Set after the loader, which clears it. A refused fit must leave this count and the parameter
    // values alone.
    fitResult.state.iterationCount = 4;
    fitResult.normalMatrix[FitResult::nm(1, kNormalColumns)] = 77.0f;  // an error left by an earlier fit
    const std::array<float, kMaxParams> values = fitResult.paramValues;
    runFit();
    EXPECT_EQ(fitResult.paramValues, values);
    EXPECT_EQ(fitResult.state.iterationCount, 4);
    EXPECT_TRUE(fitResult.state.interrupted);
    EXPECT_FALSE(fitResult.state.converged);
    EXPECT_EQ(s.keysLeft(), 0u);  // the key wait
    for (const std::string& text : c.shown) EXPECT_TRUE(s.shows(text)) << text << "\n" << s.screen();
    EXPECT_TRUE(s.shows("Any key to continue"));
    // The first error is checked for the base line cases, which have one or two free parameters.
    // The 77.0 must not survive as if it belonged to this fit: it becomes 0.0 when the fit is
    // refused early, or a fresh finite error when the normal equations were solved before the step
    // failed.
    if (fitResult.freeCount >= 1 && fitResult.freeCount <= 2) {
      const float error = fitResult.normalMatrix[FitResult::nm(1, kNormalColumns)];
      if (c.statistics)
        EXPECT_TRUE(std::isfinite(error) && error > 0.0f && error != 77.0f) << error;
      else
        EXPECT_EQ(error, fitModel.hasBaseLine == 0 ? 77.0f : 0.0f);
    }
  }
}

}  // namespace
}  // namespace qfv
