#pragma once
// The least-squares numerics of one fit: weights and the fitted channels, chi-square, the
// normal equations of a Gauss-Newton step with their in-place inversion, the step limits,
// the damping factor and the statistics of a finished fit. No I/O, no allocation.
#include <cstdint>

#include "state/state.h"
#include "fit/line_table.h"

namespace qfv {

// What the numerics read besides the fit result.
struct FitInputs {
  const SpectrumData& spectrum;
  const Calibration& calibration;
  const StateFlags& flags;
  const FitModel& model;
};
// A session's records.
FitInputs fitInputs(const Session& s);

// The fitted channels first, first + step, ..., count of them.
struct ChannelSet {
  int32_t first = 1;
  int32_t step = 1;
  int32_t count = 0;
  int32_t channel(int32_t m) const { return first + m * step; }
};
// count = (fitLast - fitFirst + step) / step, truncated; 0 when that is not positive.
ChannelSet makeChannelSet(int32_t fitFirst, int32_t fitLast, int32_t step);
// Every channel of the set, and for a divided spectrum its error, lies inside the counts.
bool channelSetInside(const ChannelSet& set, const SpectrumData& spectrum, bool divided);

// Weight of channel n in the chi-square sums: 0.0 unless the count is above 1.0E-9.
float chiSquareWeight(const SpectrumData& spectrum, bool divided, int32_t n);
// Weight of channel n in the normal equations: 0.0 unless the count is above 0.0.
float normalEquationWeight(const SpectrumData& spectrum, bool divided, int32_t n);
// Abscissa of channel n wherever the model is evaluated (chi-square, normal equations, plot,
// fitted curve): on a calibrated sinusoidal scale the channel-equivalent of its velocity,
// calCentre + velocity(n) / calFactor, the units the T-matrix positions are converted to;
// otherwise n itself.
float modelAbscissa(const FitInputs& in, int32_t n);
// The same at a real channel position, linear between the neighbouring channels' abscissae
// and beyond the spectrum's ends along its first or last pair.
float modelAbscissa(const FitInputs& in, float channel);

// The fitted channels' abscissae, counts and both weights, taken once for all the passes of a
// fit over an unchanged spectrum; whole blocks, the lanes past the last channel repeating it
// with weight 0.
struct PreparedChannels {
  static constexpr int kBlockLanes = 64;
  ChannelSet set;
  uint64_t preparation = 0;  // which preparation filled them, unique in the process
  alignas(64) float x[kMaxChannels];
  alignas(64) float counts[kMaxChannels];
  alignas(64) float normalWeight[kMaxChannels];
  alignas(64) float chiWeight[kMaxChannels];
};
static_assert(kMaxChannels % PreparedChannels::kBlockLanes == 0);
// The set must lie inside the spectrum (channelSetInside).
void prepareChannels(const FitInputs& in, const ChannelSet& set, PreparedChannels& prepared);

struct ChiSquares {
  float chiSquare = 0.0f;
  float background = 0.0f;
};
// Chi-square of the model and of its background alone over the set, lines from table.
ChiSquares chiSquarePass(const FitInputs& in, const LineTable& table, const ChannelSet& set);
ChiSquares chiSquarePass(const FitInputs& in, const LineTable& table, const PreparedChannels& channels);

// Builds the normal equations over the set at the model abscissae from result.lineTable, inverts them and
// puts the correction of each free parameter into delta (freeCount reals). Returns 0, the
// inverse then in rows and columns 1..freeCount of normalMatrix; or the parameter (1-based)
// whose pivot was 0.0 or not finite, normalMatrix and delta then untouched.
int32_t solveNormalEquations(const FitInputs& in, FitResult& result, const ChannelSet& set, float* delta);
int32_t solveNormalEquations(const FitInputs& in, FitResult& result, const PreparedChannels& channels, float* delta);

// Inverts the symmetric matrix in rows and columns 1..n of a matrix laid out as normalMatrix
// (its upper triangle is read), by cyclic exchange with row and column n + 1 as the border;
// pivot always element (1, 1).
// Returns 0, or the pass (1-based) whose pivot was 0.0 or not finite (matrix then undefined).
int32_t invertByCyclicExchange(float* matrix, int32_t n);

// stepLimits of the free parameters from their values and the model.
void computeStepLimits(const FitModel& model, FitResult& result);

// The factor applied to a whole step; 1.0 without the cage. With every correction 0.0 the
// fit stands at the minimum and there is nothing to shorten: 1.0 too.
float dampingFactor(const float* delta, const float* stepLimits, int32_t n, bool cage);

// Element holding the error of free parameter k, and the chi-square deviation.
inline float& paramError(FitResult& r, int32_t k) { return r.normalMatrix[FitResult::nm(k, kNormalColumns)]; }
inline float paramError(const FitResult& r, int32_t k) { return r.normalMatrix[FitResult::nm(k, kNormalColumns)]; }
inline float& chiSquareDeviation(FitResult& r) {
  return r.normalMatrix[FitResult::nm(kNormalRows, kNormalColumns)];
}

struct FinalStatus {
  bool chiSquareAtFreedom = false;  // chi-square equals the degrees of freedom: misfit error undefined
  bool backgroundAtFreedom = false;  // so does the background chi-square: misfit undefined
  int32_t undefinedError = 0;  // first free parameter (1-based) whose variance is not positive and finite
};
// Errors, chi-square deviation, misfit and its error from the state and the inverse in
// normalMatrix; then, with correlation, the inverse scaled to the correlation matrix.
// The error of parameter k is the standard error sqrt(2 x inverse(k, k)) times F, NaN when
// that variance is not positive and finite (reported in the status); an undefined misfit
// or misfit error is set to 0.0 and reported in the status.
FinalStatus computeFinalStatistics(FitResult& result, float backgroundChiSquare, bool correlation);

}  // namespace qfv
