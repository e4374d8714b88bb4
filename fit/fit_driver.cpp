/*
 * Runs a least-squares fit by damped steps until it converges, is stopped or cannot go on. A run
 * checks the model, sets up channels, line table and starting CHI**2, then iterates: solve the
 * normal equations, damp the correction, apply it and measure the change. Values, line table and
 * status are updated in place in the session's fit result, so a refused step has to be put back.
 * Notices go both to the callbacks and into the returned outcome. The final statistics rest on the
 * matrix left by the last solve, and they can also be rebuilt later without taking a step.
 */
#include "fit/fit_driver.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "fit/line_table.h"
#include "io/format.h"

namespace qfv {

// The option is changed in place when its step is too wide. With 400 channels and 10 free
// parameters the limit is 20: option 19 gives step 20, while option 20 is reset to 0 and gives
// step 1. From option 2 on, freeCount must not be zero, as it divides.
int32_t fitChannelStep(int32_t& skipOption, int32_t channelCount, int32_t freeCount) {
  if (skipOption < 2) return 1;
  const int32_t limit = (channelCount / freeCount) / 2;
  if (skipOption >= limit) {  // the step, option + 1, would exceed the limit
    skipOption = 0;
    return 1;
  }
  return skipOption + 1;
}

int32_t fitDegreesOfFreedom(const SpectrumData& spectrum, const ChannelSet& set, int32_t freeCount) {
  int32_t empty = 0;
  for (int32_t m = 0; m < set.count; ++m)
    if (spectrum.counts[set.channel(m) - 1] < 1.0E-9f) ++empty;
  // Counts the fitted channels, then takes off the empty ones and the free parameters. Channels
  // 101 to 200 at step 4 give 99 / 4 + 1 = 25; with 2 empty and 5 free, 18 remain.
  return (spectrum.fitLast - spectrum.fitFirst) / set.step + 1 - empty - freeCount;
}

bool fitConverged(float relChange, float chiDrop, float sigmaChange) {
  // A measure equal to its limit is not yet converged, and neither is one that is NaN, since that
  // comparison is false.
  return relChange < kRelChangeLimit && chiDrop < kChiDropLimit && sigmaChange < kSigmaChangeLimit;
}

int32_t fitIterationLimit(int32_t unlimitedOption) { return unlimitedOption == 1 ? 10000 : 10; }

bool stepsTooSmall(int32_t iterationCount, float vv1, float vv2, float vv3) {
  // The product of the last three damping factors: 0.1, 0.2 and 0.2 give 0.004 and stop the fit,
  // three times 0.2 gives 0.008 and does not.
  return iterationCount >= 3 && vv1 * vv2 * vv3 < 0.005f;
}

namespace {

bool finite(const ChiSquares& s) { return std::isfinite(s.chiSquare) && std::isfinite(s.background); }

std::string lineText(int32_t line) { return "line" + io::formatI(line, 4); }

std::string trimmedText(const std::string& t) {
  const size_t a = t.find_first_not_of(' ');
  return a == std::string::npos ? std::string() : t.substr(a, t.find_last_not_of(' ') - a + 1);
}

FitNotice makeNotice(FitNoticeKind kind, const std::string& first = {}, const std::string& second = {}) {
  FitNotice n;
  n.kind = kind;
  n.first = first;
  n.second = second;
  return n;
}

// One run of the driver over a session.
class FitRun {
 public:
  // st_ refers to the state inside r_, so a write through either is seen by both. The session,
  // request and callbacks are held by reference and must outlive the run.
  FitRun(Session& s, const FitRequest& request, FitCallbacks& callbacks)
      : in_(fitInputs(s)),
        r_(s.fitResult),
        st_(s.fitResult.state),
        n_(s.fitResult.freeCount),
        profile_(s.profile),
        request_(request),
        callbacks_(callbacks) {}

  FitOutcome outcome() const { return outcome_; }

  // The iteration count is not cleared here: new iterations add to the one the session brings.
  void run() {
    // Measures of an iteration that does not happen in this run read 0.0.
    st_.relChange = st_.chiDrop = st_.sigmaChange = 0.0f;
    st_.misfit = st_.misfitError = 0.0f;
    st_.chiSquare = st_.chiSquareReduced = 0.0f;
    st_.degreesOfFreedom = 0;
    st_.withinLimit = true;
    if (!checkModel()) return;
    // The outer loop sets up, the inner one iterates on that set-up. With skip option 1 each
    // unfinished iteration breaks out, so channels, step limits and damping history are made anew.
    for (;;) {
      if (!setUp()) return;
      for (;;) {
        if (!iterate()) return;
        // Tested before the display and the stop checks, so a converged iteration is neither shown
        // nor open to interruption.
        if (st_.converged) {
          st_.interrupted = false;
          finish();
          return;
        }
        // Kept only after iterate() has used the old value for its drop in CHI**2.
        previousChi_ = st_.chiSquare;
        if (profile_.option(Option::kFitDisplayOff) != 1) display();
        if (profile_.option(Option::kInterruptFit) == 1 && callbacks_.shouldStop()) return interrupt(true);
        if (stepsTooSmall(st_.iterationCount, vv_[0], vv_[1], vv_[2])) return interrupt(profile_.option(Option::kInterruptFit) == 1);
        const bool restart = profile_.option(Option::kSkipPoints) == 1;
        // A restarting fit has no limit of its own: a key pressed meanwhile stops it.
        if (restart && callbacks_.interruptRequested()) return interrupt(true);
        // A restarting fit obeys the iteration limit only if the request says so. Reaching the
        // limit still leads to final statistics.
        if ((!restart || request_.restartsWithinLimit) &&
            st_.iterationCount >= fitIterationLimit(profile_.option(Option::kUnlimitedIterations))) {
          st_.withinLimit = false;
          st_.interrupted = true;
          notify(makeNotice(FitNoticeKind::kLimitReached));
          finish();
          return;
        }
        if (restart) break;  // back to the set-up
      }
    }
  }

 private:
  bool checkModel() {
    if (n_ == 0 && modelParamCount(in_.model) == 0)
      return fail(" NO FREE PARAMETER - nothing to fit");
    // Comes before the set-up because n_ divides there and bounds the loops over the kMaxParams
    // arrays.
    if (n_ < 1 || n_ > kMaxParams || !modelWithinCapacity(in_.model) || modelParamCount(in_.model) != n_)
      return fail(" FIT MODEL DOES NOT MATCH ITS PARAMETERS - read the T-matrix again");
    return true;
  }

  bool setUp() {
    const int32_t step = fitChannelStep(profile_.option(Option::kSkipPoints), in_.spectrum.channelCount, n_);
    // Factors of 1.0 stand for steps not yet taken, so they leave the product in stepsTooSmall()
    // unchanged.
    vv_[0] = vv_[1] = vv_[2] = 1.0f;
    set_ = makeChannelSet(in_.spectrum.fitFirst, in_.spectrum.fitLast, step);
    if (set_.count == 0 || !channelSetInside(set_, in_.spectrum, in_.flags.divided))
      return fail(" NO CHANNEL TO FIT - check the fit bounds");
    prepareChannels(in_, set_, channels_);
    computeLineTable(in_.model, r_);
    // The result is a line number, with 0 for none. The check precedes the CHI**2 pass, which uses
    // the same line table.
    if (const int32_t line = firstZeroWidthLine(in_.model, r_.lineTable))
      return fail(" WIDTH 0.0 AT " + lineText(line) + " - fit not possible");
    const ChiSquares sums = chiSquarePass(in_, r_.lineTable, channels_);
    if (!finite(sums)) return fail(" CHI**2 NOT FINITE - fit not possible");
    st_.chiSquare = sums.chiSquare;
    backgroundChi_ = sums.background;
    previousChi_ = st_.chiSquare;
    st_.degreesOfFreedom = fitDegreesOfFreedom(in_.spectrum, set_, n_);
    // f_ divides CHI**2 and its drop, so it must be positive before any iteration.
    if (st_.degreesOfFreedom <= 0)
      return fail(" NO DEGREES OF FREEDOM - fewer fitted channels than free parameters");
    f_ = static_cast<float>(st_.degreesOfFreedom);
    st_.chiSquareReduced = st_.chiSquare / f_;
    computeStepLimits(in_.model, r_);
    return true;
  }

  // One damped step; false when the fit cannot go on, the values then as before the step.
  bool iterate() {
    // A non-zero result is the one-based number of the parameter where the solution failed, hence
    // k - 1 for its name. No value has been changed yet.
    if (const int32_t k = solveNormalEquations(in_, r_, channels_, delta_)) {
      return fail(" Fit interrupted - , singular normal matrix at " + in_.model.paramNames[k - 1].trimmed(),
                  " Parameters left as they were");
    }
    // From here on fail() computes statistics instead of clearing them.
    haveInverse_ = true;
    alpha_ = dampingFactor(delta_, r_.stepLimits.data(), n_, profile_.option(Option::kCageControl) != 0);

    float* values = r_.paramValues.data();
    std::copy_n(values, n_, savedValues_);
    const LineTable savedTable = r_.lineTable;
    // The step is applied in place: a correction of 2.0 with alpha 0.25 moves the value by 0.5.
    // The line table must then be computed again, as it depends on the values.
    for (int k = 0; k < n_; ++k) values[k] += alpha_ * delta_[k];
    computeLineTable(in_.model, r_);
    std::string problem;
    ChiSquares sums;
    if (const int32_t line = firstZeroWidthLine(in_.model, r_.lineTable)) {
      problem = " Fit interrupted - , the step gives width 0.0 at " + lineText(line);
    } else {
      sums = chiSquarePass(in_, r_.lineTable, channels_);
      if (!finite(sums)) problem = " Fit interrupted - , the step gives CHI**2 not finite";
    }
    // Values and line table go back together so that they still match; count, CHI**2 and damping
    // history have not been touched yet.
    if (!problem.empty()) {
      std::copy_n(savedValues_, n_, values);
      r_.lineTable = savedTable;
      return fail(problem, " Parameters left as they were");
    }

    st_.iterationCount += 1;
    // Newest first, shifted from the back so that no factor is overwritten before it is copied.
    vv_[2] = vv_[1];
    vv_[1] = vv_[0];
    vv_[0] = alpha_;
    st_.chiSquare = sums.chiSquare;
    backgroundChi_ = sums.background;
    // Positive when CHI**2 falls: from 120 to 110 with 50 degrees of freedom gives 0.20.
    st_.chiDrop = (previousChi_ - st_.chiSquare) / f_;
    st_.chiSquareReduced = st_.chiSquare / f_;
    // The floor of 1.0 keeps a reduced CHI**2 below one from enlarging the sigma measure.
    const float s2 = st_.chiSquareReduced < 1.0f ? 1.0f : st_.chiSquareReduced;
    float rel = 0.0f;
    float sigma = 0.0f;
    for (int k = 0; k < n_; ++k) {
      const float d = std::fabs(delta_[k]);
      // The step limit in the divisor tempers the ratio for values near zero: correction 0.1,
      // limit 0.5 and value 1.5 give 0.05. The largest ratio among the parameters counts.
      rel = std::fmax(rel, d / (r_.stepLimits[k] + std::fabs(values[k])));
      // The correction in units of the parameter's error: 0.2 with a diagonal of 0.04 gives 1.0,
      // and a reduced CHI**2 of 4 halves it to 0.5.
      sigma = std::fmax(sigma, d / std::sqrt(r_.normalMatrix[FitResult::nm(k + 1, k + 1)]) / std::sqrt(s2));
    }
    st_.relChange = rel;
    st_.sigmaChange = sigma;
    st_.converged = fitConverged(st_.relChange, st_.chiDrop, st_.sigmaChange);
    return true;
  }

  void display() {
    IterationReport report;
    report.iteration = st_.iterationCount;
    report.chiSquare = st_.chiSquare;
    report.freeCount = n_;
    // Values and corrections are passed as pointers into live arrays that the next iteration
    // overwrites; a callback that keeps them must copy.
    report.values = r_.paramValues.data();
    report.delta = delta_;
    report.relChange = st_.relChange;
    report.chiDrop = st_.chiDrop;
    report.sigmaChange = st_.sigmaChange;
    report.alpha = vv_[0];
    callbacks_.progress(report);
  }

  void notify(const FitNotice& n) {
    outcome_.notices.push_back(n);
    // Holds the latest problem only, its two lines trimmed and joined by a blank; the full
    // sequence is in the notices.
    if (n.kind == FitNoticeKind::kProblem)
      outcome_.problem = trimmedText(n.first) + (n.second.empty() ? "" : " " + trimmedText(n.second));
    callbacks_.notice(n);
  }

  // userEnding: the message of a stop by the user, else that of too small steps.
  void interrupt(bool userEnding) {
    st_.interrupted = true;
    FitNotice n = makeNotice(FitNoticeKind::kInterrupted);
    n.stopQuestion = userEnding;
    std::copy_n(vv_, 3, n.vv);
    notify(n);
    finish();
  }

  // The statistics of the finished fit from the inverse of its last normal equations.
  void finish() {
    const FinalStatus s = computeFinalStatistics(r_, backgroundChi_, profile_.option(Option::kCorrelationMatrix) >= 0);
    if (s.undefinedError)
      notify(makeNotice(FitNoticeKind::kErrorsUndefined, in_.model.paramNames[s.undefinedError - 1].trimmed()));
    // At most one misfit notice is given, and the background case takes precedence.
    if (s.backgroundAtFreedom)
      notify(makeNotice(FitNoticeKind::kProblem, " MISFIT UNDEFINED - background CHI**2 equals the degrees of freedom"));
    else if (s.chiSquareAtFreedom)
      notify(makeNotice(FitNoticeKind::kProblem, " MISFIT ERROR UNDEFINED - CHI**2 equals the degrees of freedom"));
  }

  // A fit that cannot go on: the message and a key, then the statistics of the last
  // accepted step when there is one; otherwise no statistics from an earlier fit remain.
  bool fail(const std::string& first, const std::string& second = {}) {
    st_.converged = false;
    st_.interrupted = true;
    notify(makeNotice(FitNoticeKind::kProblem, first, second));
    if (haveInverse_) {
      // May add notices of its own after the one for the failure.
      finish();
    } else if (n_ >= 1 && n_ <= kMaxParams) {
      // The range test above matters because checkModel() also fails through here with a count
      // outside the arrays. nm() takes one-based indices.
      for (int l = 1; l <= n_; ++l) std::fill_n(&r_.normalMatrix[FitResult::nm(1, l)], n_, 0.0f);
      for (int k = 1; k <= n_; ++k) paramError(r_, k) = 0.0f;
      chiSquareDeviation(r_) = 0.0f;
    }
    return false;
  }

  const FitInputs in_;
  FitResult& r_;
  FitState& st_;
  const int32_t n_;
  Profile& profile_;
  const FitRequest& request_;
  FitCallbacks& callbacks_;
  FitOutcome outcome_;
  ChannelSet set_;
  PreparedChannels channels_;
  // Degrees of freedom as a float, set by setUp() and used as a divisor.
  float f_ = 1.0f;
  float previousChi_ = 0.0f;
  float backgroundChi_ = 0.0f;
  float vv_[3] = {1.0f, 1.0f, 1.0f};
  float alpha_ = 1.0f;
  bool haveInverse_ = false;
  float delta_[kMaxParams] = {};
  float savedValues_[kMaxParams] = {};
};

}  // namespace

FitOutcome runFit(Session& s, const FitRequest& request, FitCallbacks& callbacks) {
  FitRun run(s, request, callbacks);
  run.run();
  return run.outcome();
}

FitOutcome startFit(Session& s, const FitRequest& request, FitCallbacks& callbacks) {
  // Set before the run and left set whatever the outcome; runFit() alone does not touch it.
  s.flags.fitDone = true;
  return runFit(s, request, callbacks);
}

// Solves the normal equations once at the stored values to regain the matrix and the errors drawn
// from it. The correction is discarded, so the parameters do not move. False means that the model,
// channels or degrees of freedom do not allow it, or that the solution failed.
bool recomputeFinalStatistics(Session& s) {
  const FitInputs in = fitInputs(s);
  FitResult& r = s.fitResult;
  const int32_t n = r.freeCount;
  if (n < 1 || n > kMaxParams || !modelWithinCapacity(in.model) || modelParamCount(in.model) != n) return false;
  if (r.state.degreesOfFreedom <= 0) return false;
  int32_t skip = s.profile.option(Option::kSkipPoints);  // a copy: a restored option stays as it came
  const ChannelSet set = makeChannelSet(in.spectrum.fitFirst, in.spectrum.fitLast,
                                        fitChannelStep(skip, in.spectrum.channelCount, n));
  if (set.count == 0 || !channelSetInside(set, in.spectrum, in.flags.divided)) return false;
  const LineTable keptTable = r.lineTable;
  computeLineTable(in.model, r);
  bool solved = firstZeroWidthLine(in.model, r.lineTable) == 0;
  float delta[kMaxParams];
  if (solved) solved = solveNormalEquations(in, r, set, delta) == 0;
  // Put back whether or not the solution succeeded, so the caller's line table stays as it was.
  r.lineTable = keptTable;
  if (!solved) return false;
  // The misfit and its error came with the status; only the normal matrix's part is new.
  const FitState keptState = r.state;
  computeFinalStatistics(r, 0.0f, s.profile.option(Option::kCorrelationMatrix) >= 0);
  r.state = keptState;
  return true;
}

}  // namespace qfv
