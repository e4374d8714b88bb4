#pragma once
// The iterative least-squares fit of the model to the spectrum (runFit of core/commands.h):
// set-up, damped Gauss-Newton steps, the convergence and stop rules, the iteration display,
// the end messages and the final statistics.
#include <chrono>
#include <cstdint>

#include "core/state.h"
#include "fit/normal_equations.h"

namespace qfv {

// How long an end message stays on the screen before the caller continues.
extern std::chrono::milliseconds fitEndPause;

// Set where no one is at the keyboard: a fit that restarts under option 12 = 1 then also ends
// at the iteration limit of option 15, counted over all its restarts.
extern bool fitRestartsWithinLimit;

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
bool recomputeFinalStatistics();

}  // namespace qfv
