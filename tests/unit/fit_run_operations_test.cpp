// The fit driver on sessions of their own, through its callbacks: a synthetic sextet read from
// its file, calibrated, given the demo T-matrix and start values, then fitted.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "fit/fit_driver.h"
#include "dialogs/working_forms.h"
#include "fit/normal_equations.h"
#include "tests/support/operation_fixtures.h"
#include "tests/support/workspace.h"

namespace qfv {
namespace {

// A copy of each report, so that what progress saw can be checked after the fit.
struct Progress {
  // Reads of the parameter values and corrections go to the two vectors, which hold freeCount
  // elements each, counted from 0; the report serves for its plain numbers.
  IterationReport report;
  std::vector<float> values, delta;
};

// Stands in for the user during a fit: counts both kinds of question, answers yes to at most one
// chosen call of each, and keeps reports and notices in the order they came.
class RecordingCallbacks : public FitCallbacks {
 public:
  void progress(const IterationReport& r) override {
    Progress p{r, std::vector<float>(r.values, r.values + r.freeCount), std::vector<float>(r.delta, r.delta + r.freeCount)};
    reports.push_back(p);
  }
  // The count is raised before the comparison, so the first call is number 1 and a stopAt of 0 is
  // never met. A call after the yes would get a no, but would still show in stopAsked.
  bool shouldStop() override { return ++stopAsked == stopAt; }
  bool interruptRequested() override { return ++interruptAsked == interruptAt; }
  void notice(const FitNotice& n) override { notices.push_back(n); }

  int stopAt = 0, interruptAt = 0;  // the call that answers yes; 0 never
  int stopAsked = 0, interruptAsked = 0;
  std::vector<Progress> reports;
  std::vector<FitNotice> notices;
};

// No stop question, iteration table shown, correlations, no skip, cage on, no limit of 10.
void fitOptions(Session& s) {
  // Each pair is an option number and its value. Only the first is spelled as std::pair: it fixes
  // the element type, to which the other braces convert.
  for (auto [n, v] : {std::pair{1, 0}, {2, 0}, {11, 1}, {12, 0}, {13, 1}, {14, 0}, {15, 1}}) s.profile.option(n) = v;
}

// Builds fitted-to-be sessions from a seed. The T-matrix is const because the two-thread test
// reads it from both threads at once, while every session is created separately.
class FitRunOperation : public testing::Test {
 protected:
  // The sextet of seed `seed` as SEXTET<seed>.ASC, 0.05 mm/s per channel about 256.5.
  std::string spectrumFile(uint64_t seed, float* truth) {
    const std::string name = "SEXTET" + std::to_string(seed) + ".ASC";
    ws.write(name, test::asciiSpectrum("Synthetic sextet", test::sextetCounts(0.05f, 256.5f, seed, truth)));
    return ws.path(name);
  }
  // Fills truth, which must have room for six values, and hands the caller a session ready for
  // startFit. The numbers in fix count parameters from 1, while the arrays count from 0.
  std::unique_ptr<Session> prepared(uint64_t seed, float* truth, const std::vector<int32_t>& fix = {}) {
    const std::string path = spectrumFile(seed, truth);
    auto s = test::freshSession();
    fitOptions(*s);
    std::vector<float> start = test::sextetStart(truth);
    // A fixed parameter cannot move towards its truth during the fit, so it starts there;
    // otherwise its offset would pull the free ones away from theirs. Fixing 4 sets start[3] to
    // truth[3].
    for (int32_t k : fix) start[static_cast<size_t>(k - 1)] = truth[k - 1];
    test::prepareSextetFit(*s, path, 0.05f, 256.5f, tmatrix, start, fix);
    return s;
  }

  test::Workspace ws;
  const ParsedTmatrix tmatrix = test::parseTmatrixFile();
};

TEST_F(FitRunOperation, SextetConvergesOnItsTruthWithProgressForEachIteration) {
  float truth[6];
  auto s = prepared(11, truth);
  // Taken before startFit, which overwrites paramValues; the first report is checked against
  // these.
  const std::vector<float> start(s->fitResult.paramValues.begin(), s->fitResult.paramValues.begin() + 6);
  RecordingCallbacks calls;
  const FitOutcome o = startFit(*s, FitRequest{}, calls);
  EXPECT_EQ(o.problem, "");
  EXPECT_TRUE(o.notices.empty());
  EXPECT_TRUE(s->flags.fitDone);
  const FitState& st = s->fitResult.state;
  ASSERT_TRUE(st.converged);
  EXPECT_FALSE(st.interrupted);
  EXPECT_EQ(st.degreesOfFreedom, 502 - 6);
  // With 496 degrees of freedom the reduced chi-square scatters by sqrt(2 / 496), about 0.063, so
  // the tolerance is a little over twice that.
  EXPECT_NEAR(st.chiSquareReduced, 1.0f, 0.15f);  // the noise has the weights' variance
  for (int k = 1; k <= 6; ++k) {
    // paramError counts parameters from 1, paramValues from 0, hence the k - 1 beside it.
    const float error = paramError(s->fitResult, k);
    EXPECT_GT(error, 0.0f) << k;
    EXPECT_NEAR(s->fitResult.paramValues[static_cast<size_t>(k - 1)], truth[k - 1], 3.0f * error)
        << s->fitModel.paramNames[static_cast<size_t>(k - 1)].trimmed();
  }

  // One report for every iteration but the converging one, each with that iteration's numbers.
  ASSERT_GE(st.iterationCount, 3);
  // Must hold before the loop below. With three iterations or more there are at least two reports,
  // so the chi-square drop between neighbours is compared at least once.
  ASSERT_EQ(static_cast<int>(calls.reports.size()), st.iterationCount - 1);
  EXPECT_EQ(calls.stopAsked, 0);  // option 1 is 0
  EXPECT_EQ(calls.interruptAsked, 0);  // option 12 is 0
  // Carries the values from one report to the next, so each step is checked from where the last
  // one ended.
  std::vector<float> before = start;
  for (size_t i = 0; i < calls.reports.size(); ++i) {
    SCOPED_TRACE(i + 1);
    const Progress& p = calls.reports[i];
    EXPECT_EQ(p.report.iteration, static_cast<int32_t>(i + 1));
    EXPECT_EQ(p.report.freeCount, 6);
    // The iteration that meets the convergence test sends no report, so the three numbers of any
    // report sent must fail that test.
    EXPECT_FALSE(fitConverged(p.report.relChange, p.report.chiDrop, p.report.sigmaChange));
    EXPECT_GT(p.report.alpha, 0.0f);
    EXPECT_LE(p.report.alpha, 1.0f);
    // The values after the step are those before it plus the damped correction.
    for (int k = 0; k < 6; ++k)
      EXPECT_NEAR(p.values[static_cast<size_t>(k)], before[static_cast<size_t>(k)] + p.report.alpha * p.delta[static_cast<size_t>(k)],
                  1e-5 * std::fabs(before[static_cast<size_t>(k)]) + 1e-6)
          << k;
    // The first report has no earlier one to compare with. The drop is counted per degree of
    // freedom: a chi-square falling from 1000 to 504 gives 496 / 496 = 1.
    if (i > 0) {
      const float dropped = (calls.reports[i - 1].report.chiSquare - p.report.chiSquare) / 496.0f;
      EXPECT_NEAR(p.report.chiDrop, dropped, 1e-3f * std::fabs(dropped) + 1e-3f);
    }
    before = p.values;
  }
}

// Fixing parameter 4 closes the gap in paramValues: the five free values take the first slots, and
// the fixed one is found in the last slot of the array.
TEST_F(FitRunOperation, AFixedFieldStaysWhereItWasPut) {
  float truth[6];
  auto s = prepared(11, truth, {4});
  FitCallbacks quiet;
  const FitOutcome o = startFit(*s, FitRequest{}, quiet);
  ASSERT_EQ(o.problem, "");
  ASSERT_TRUE(s->fitResult.state.converged);
  EXPECT_EQ(s->fitResult.freeCount, 5);
  EXPECT_EQ(s->fitResult.state.degreesOfFreedom, 502 - 5);
  EXPECT_FLOAT_EQ(s->fitResult.paramValues[kMaxParams - 1], 33.0f);
  const int32_t freeIndices[5] = {1, 2, 3, 5, 6};
  // Here k counts free parameters and full is the number among all six. For k = 4, full is 5, so
  // slot 3 is compared with truth[4], while the error is asked for by k.
  for (int k = 1; k <= 5; ++k) {
    const int full = freeIndices[k - 1];
    EXPECT_NEAR(s->fitResult.paramValues[static_cast<size_t>(k - 1)], truth[full - 1], 3.0f * paramError(s->fitResult, k))
        << full;
  }
}

// Two separate questions can end a fit: the stop question under one option, the interrupt under
// another. Either way the fit must end as interrupted, not converged, with one notice and no
// problem text.
TEST_F(FitRunOperation, StopQuestionAndInterruptEndTheFitWhenTheyAnswerYes) {
  struct Case {
    const char* name;
    int stopOption, restartOption, displayOff;
    int stopAt, interruptAt;
    int iterations;
    // Equals the iterations when the table is shown and 0 when it is off; the stop question is
    // asked in both settings.
    int reports;
  };
  // In the first row the stop question gets a no after iteration 1 and a yes after iteration 2,
  // which gives two iterations and two reports.
  const Case cases[] = {
      {"stop asked after each iteration, yes at the second", 1, 0, 0, 2, 0, 2, 2},
      {"yes at once, with no table shown", 1, 0, 1, 1, 0, 1, 0},
      {"a restarting fit interrupted after its first iteration", 0, 1, 0, 0, 1, 1, 1},
      {"a restarting fit interrupted after its third", 0, 1, 0, 0, 3, 3, 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    float truth[6];
    // Every case needs a new session, since a fit leaves its values and state behind in the one it
    // ran on.
    auto s = prepared(11, truth);
    s->profile.option(Option::kInterruptFit) = c.stopOption;
    s->profile.option(Option::kSkipPoints) = c.restartOption;
    s->profile.option(Option::kFitDisplayOff) = c.displayOff;
    RecordingCallbacks calls;
    calls.stopAt = c.stopAt;
    calls.interruptAt = c.interruptAt;
    const FitOutcome o = startFit(*s, FitRequest{}, calls);
    const FitState& st = s->fitResult.state;
    EXPECT_EQ(st.iterationCount, c.iterations);
    EXPECT_TRUE(st.interrupted);
    EXPECT_FALSE(st.converged);
    EXPECT_TRUE(st.withinLimit);
    EXPECT_EQ(static_cast<int>(calls.reports.size()), c.reports);
    // Equality shows two things: the fit asks nothing more after the yes, and the question whose
    // option is off, with 0 expected, is not asked at all.
    EXPECT_EQ(calls.stopAsked, c.stopAt);
    EXPECT_EQ(calls.interruptAsked, c.interruptAt);
    ASSERT_EQ(calls.notices.size(), 1u);
    EXPECT_EQ(calls.notices[0].kind, FitNoticeKind::kInterrupted);
    EXPECT_TRUE(calls.notices[0].stopQuestion);
    ASSERT_EQ(o.notices.size(), 1u);
    EXPECT_EQ(o.problem, "");
    EXPECT_GT(paramError(s->fitResult, 4), 0.0f);  // the statistics of the last step
  }
}

TEST_F(FitRunOperation, RestartingFitAsksForAnInterruptEachIterationAndStillConverges) {
  float truth[6];
  auto s = prepared(11, truth);
  s->profile.option(Option::kSkipPoints) = 1;
  RecordingCallbacks calls;
  startFit(*s, FitRequest{}, calls);
  const FitState& st = s->fitResult.state;
  ASSERT_TRUE(st.converged);
  // interruptAt is left at 0, so each answer is no. The converging iteration ends the fit before
  // the question, which leaves one question fewer than iterations.
  EXPECT_EQ(calls.interruptAsked, st.iterationCount - 1);
  EXPECT_TRUE(calls.notices.empty());
  EXPECT_NEAR(s->fitResult.paramValues[3], truth[3], 3.0f * paramError(s->fitResult, 4));
}

// Two width parameters that drive the lines all but alike: the normal matrix is nearly
// singular, and the rounding of its inverse may leave a diagonal that is not positive.
void twinWidthSession(Session& s, float twist) {
  float truth[7];
  fixture::makeSextet(s.fitModel, 0.05f, 256.5f, false);
  fixture::sextetValues(truth, false);
  // The counts must be made here, from the sextet with its one set of widths, before the second
  // width column is added and truth[5] is replaced.
  fixture::makeSpectrum(s.spectrum, s.fitModel, truth, 512, nullptr);
  s.fitModel.widthParamCount = 2;
  for (int i = 1; i <= 6; ++i) s.fitModel.widthMatrix[FitModel::at(i, 2)] = (i == 1 ? 1.0f + twist : 1.0f) / 0.05f;
  s.fitModel.paramNames[6] = "LINE WIDTH 2";
  truth[5] = truth[6] = 0.125f;
  std::copy_n(truth, 7, s.fitResult.paramValues.begin());
  s.fitResult.freeCount = 7;
  // Set by hand because this session skips the file, calibration and T-matrix steps.
  s.flags.hasSpectrum = s.flags.hasTmatrix = s.flags.hasParameters = true;
}

// Whether a diagonal comes out unusable hangs on rounding, so no single twist can be relied on.
// The test walks through up to 40 of them and stops at the first that converges with an undefined
// error.
TEST_F(FitRunOperation, ErrorsTheNormalMatrixCannotGiveAreANotice) {
  bool found = false;
  for (int twist = 1; twist <= 40 && !found; ++twist) {
    auto s = test::freshSession();
    fitOptions(*s);
    s->profile.option(Option::kFitDisplayOff) = 1;
    // Puts the iteration limit back, so that a fit which does not settle on the nearly singular
    // matrix ends and the next twist is tried.
    s->profile.option(Option::kUnlimitedIterations) = 0;
    twinWidthSession(*s, static_cast<float>(twist) * 1.0E-6f);
    RecordingCallbacks calls;
    const FitOutcome o = startFit(*s, FitRequest{}, calls);
    if (!s->fitResult.state.converged) continue;
    std::string undefined;
    // An undefined error is NaN. The search stops at the first one in parameter order, because
    // that is the name the notice must carry.
    for (int k = 1; k <= 7 && undefined.empty(); ++k)
      if (std::isnan(paramError(s->fitResult, k))) undefined = s->fitModel.paramNames[static_cast<size_t>(k - 1)].trimmed();
    int said = 0;
    for (const FitNotice& n : calls.notices) said += n.kind == FitNoticeKind::kErrorsUndefined ? 1 : 0;
    // One notice covers the whole fit, however many errors are undefined, and none may appear when
    // all are defined.
    EXPECT_EQ(said, undefined.empty() ? 0 : 1);
    if (undefined.empty()) continue;
    found = true;
    SCOPED_TRACE(twist);
    ASSERT_EQ(o.notices.size(), calls.notices.size());
    EXPECT_EQ(calls.notices[0].kind, FitNoticeKind::kErrorsUndefined);
    EXPECT_EQ(calls.notices[0].first, undefined);
    EXPECT_EQ(o.problem, "");  // the fit itself ended well
    // Parameters 1 to 5 are not widths, so the near twins, 6 and 7, must not cost them their
    // errors.
    for (int k = 1; k <= 5; ++k) EXPECT_GT(paramError(s->fitResult, k), 0.0f) << k;
  }
  EXPECT_TRUE(found) << "no twist of the widths left a diagonal that is not positive";
}

TEST_F(FitRunOperation, AFitThatCannotStartSaysWhyAndKeepsTheValues) {
  float truth[6];
  auto s = prepared(11, truth);
  s->fitResult.paramValues[5] = 0.0f;  // line width 0
  // Copied after the width is zeroed, so the last check also demands that the zero is left as it
  // was.
  const std::vector<float> before(s->fitResult.paramValues.begin(), s->fitResult.paramValues.begin() + 6);
  RecordingCallbacks calls;
  const FitOutcome o = startFit(*s, FitRequest{}, calls);
  // The refusal comes before any iteration: the same failure fills the outcome and sends one
  // notice, no report is made, and the state reads as interrupted.
  EXPECT_EQ(o.problem, "WIDTH 0.0 AT line   1 - fit not possible");
  ASSERT_EQ(calls.notices.size(), 1u);
  EXPECT_EQ(calls.notices[0].kind, FitNoticeKind::kProblem);
  EXPECT_TRUE(calls.reports.empty());
  EXPECT_TRUE(s->fitResult.state.interrupted);
  EXPECT_EQ(std::vector<float>(s->fitResult.paramValues.begin(), s->fitResult.paramValues.begin() + 6), before);
}

// What a fit leaves that its callers read: the state, values, errors and correlations.
struct FitNumbers {
  FitState state;
  std::vector<float> values, normal;
  // Compares exactly, without tolerance, since equal input must give equal bits. A NaN in any
  // compared number makes even two identical results unequal.
  bool operator==(const FitNumbers& o) const {
    return state.converged == o.state.converged && state.iterationCount == o.state.iterationCount &&
           state.chiSquare == o.state.chiSquare && state.misfit == o.state.misfit &&
           state.misfitError == o.state.misfitError && values == o.values && normal == o.normal;
  }
};

// Any state shared between fits would show as a result differing from the one obtained alone. Both
// files are written before a thread starts, so the threads only read them.
TEST_F(FitRunOperation, TwoSessionsFittedInTwoThreadsGiveWhatEachGivesAlone) {
  float truthA[6], truthB[6];
  const std::string a = spectrumFile(21, truthA);
  const std::string b = spectrumFile(22, truthB);
  // The whole chain, from the file to the fit's end.
  auto fitted = [&](const std::string& path, const float* truth, const std::vector<int32_t>& fix) {
    // The session and callbacks belong to this call; only the path, truth, fix list and T-matrix
    // come from outside, and they are only read.
    auto s = test::freshSession();
    fitOptions(*s);
    s->profile.option(Option::kFitDisplayOff) = 1;
    std::vector<float> start = test::sextetStart(truth);
    for (int32_t k : fix) start[static_cast<size_t>(k - 1)] = truth[k - 1];
    test::prepareSextetFit(*s, path, 0.05f, 256.5f, tmatrix, start, fix);
    FitCallbacks quiet;
    startFit(*s, FitRequest{}, quiet);
    FitNumbers n;
    n.state = s->fitResult.state;
    n.values.assign(s->fitResult.paramValues.begin(), s->fitResult.paramValues.end());
    n.normal.assign(s->fitResult.normalMatrix.begin(), s->fitResult.normalMatrix.end());
    return n;
  };
  const FitNumbers aloneA = fitted(a, truthA, {});
  const FitNumbers aloneB = fitted(b, truthB, {5});
  ASSERT_TRUE(aloneA.state.converged);
  ASSERT_TRUE(aloneB.state.converged);
  // Were the two results equal, a mix-up between the sessions would go unseen.
  ASSERT_FALSE(aloneA == aloneB);
  for (int round = 0; round < 4; ++round) {
    SCOPED_TRACE(round);
    // Sized before the threads start and never resized; each thread writes its own three elements,
    // so no lock is needed, and they are read only after both joins.
    std::vector<FitNumbers> together(6);
    std::thread first([&] {
      for (int i = 0; i < 3; ++i) together[static_cast<size_t>(i)] = fitted(a, truthA, {});
    });
    std::thread second([&] {
      for (int i = 3; i < 6; ++i) together[static_cast<size_t>(i)] = fitted(b, truthB, {5});
    });
    first.join();
    second.join();
    for (int i = 0; i < 3; ++i) EXPECT_TRUE(together[static_cast<size_t>(i)] == aloneA) << i;
    for (int i = 3; i < 6; ++i) EXPECT_TRUE(together[static_cast<size_t>(i)] == aloneB) << i;
  }
}

}  // namespace
}  // namespace qfv
