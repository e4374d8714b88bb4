#pragma once
// The iterative least-squares fit of the model to a session's spectrum: set-up, damped
// Gauss-Newton steps, the convergence and stop rules, what it reports and asks through its
// callbacks, and the final statistics.
#include <cstdint>
#include <string>
#include <vector>

#include "state/state.h"
#include "fit/normal_equations.h"

namespace qfv {

// What the driver reports after each iteration that does not converge.
struct IterationReport {
  int32_t iteration = 0;
  float chiSquare = 0.0f;
  int32_t freeCount = 0;
  const float* values = nullptr;  // updated values, freeCount of them
  const float* delta = nullptr;   // full corrections
  float relChange = 0.0f;
  float chiDrop = 0.0f;
  float sigmaChange = 0.0f;
  float alpha = 0.0f;
};

struct FitRequest {
  // A fit that restarts under option 12 = 1 also ends at the iteration limit of option 15,
  // counted over all its restarts.
  bool restartsWithinLimit = false;
};

// A message the fit gives as it ends or cannot go on.
enum class FitNoticeKind {
  kLimitReached,     // the iteration limit of option 15
  kInterrupted,      // stopped by the user, or too small steps (stopQuestion tells the text)
  kErrorsUndefined,  // first: the parameter whose error the normal matrix cannot give
  kProblem,          // first and second: lines the menus show until a key is pressed
};
struct FitNotice {
  FitNoticeKind kind = FitNoticeKind::kProblem;
  std::string first;
  std::string second;
  bool stopQuestion = false;
  float vv[3] = {1.0f, 1.0f, 1.0f};
};

// What a fit reports while it runs and what it asks, in the manner of a solver's iteration
// callback. The defaults show nothing and never stop.
class FitCallbacks {
 public:
  virtual ~FitCallbacks() = default;
  // After each iteration that does not converge, unless option 14 is 1.
  virtual void progress(const IterationReport&) {}
  // The stop question of option 1, after each iteration that does not converge.
  virtual bool shouldStop() { return false; }
  // A restarting fit (option 12 = 1) has no limit of its own: true stops it.
  virtual bool interruptRequested() { return false; }
  virtual void notice(const FitNotice&) {}
};

struct FitOutcome {
  // The lines of the last problem notice (a fit that could not go on, or statistics it could
  // not give), joined; empty when there was none.
  std::string problem;
  std::vector<FitNotice> notices;
};

// The driver on a session: its spectrum, calibration, model and fit result.
FitOutcome runFit(Session& s, const FitRequest& request, FitCallbacks& callbacks);
// FIT F5: the fit, marking the session's fit as done.
FitOutcome startFit(Session& s, const FitRequest& request, FitCallbacks& callbacks);

// The convergence limits: every measure of an iteration must be below its own.
constexpr float kRelChangeLimit = 0.01f;
constexpr float kChiDropLimit = 0.02f;
constexpr float kSigmaChangeLimit = 0.2f;

// The convergence rule: relative change, chi-square drop and change in sigmas all below their
// limits (a NaN measure is not below).
bool fitConverged(float relChange, float chiDrop, float sigmaChange);

// The iteration limit of option 15: 10, or 10000 when the option is 1.
int32_t fitIterationLimit(int32_t unlimitedOption);

// Channel step from option 12 (points to skip): option + 1 when the option is 2 or more and
// the step does not exceed (channelCount / freeCount) / 2; otherwise 1, and a skip too large
// for the model resets the option to 0. freeCount must be positive.
int32_t fitChannelStep(int32_t& skipOption, int32_t channelCount, int32_t freeCount);

// (fitLast - fitFirst) / step + 1, less the channels of the set whose count is below 1.0E-9,
// less the free parameters.
int32_t fitDegreesOfFreedom(const SpectrumData& spectrum, const ChannelSet& set, int32_t freeCount);

// The stall rule: from the third iteration on, the last three damping factors multiply to
// less than 0.005.
bool stepsTooSmall(int32_t iterationCount, float vv1, float vv2, float vv3);

// The errors, chi-square deviation and correlation matrix of a done fit whose normal matrix
// is gone (the status file does not hold it): one pass of the normal equations at the current
// values, no step. The values, the line table and FitState stay as they are. False, and the
// normal matrix untouched, when the model, the channels or the matrix do not allow it.
bool recomputeFinalStatistics(Session& s);

}  // namespace qfv
