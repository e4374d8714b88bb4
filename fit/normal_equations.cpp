/*
 * Supplies the numerical parts around a least-squares step: the channels and their weights, the
 * abscissa, the matrix inverse, the step limits and damping, and the final errors and misfit. The
 * inverse replaces the matrix in its own storage, and computeFinalStatistics reads the errors from
 * its diagonal, so the inversion must have succeeded before. Its optional correlation step
 * overwrites that inverse in turn.
 */
#include "fit/normal_equations.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "fit/kernel_target.h"

namespace qfv {

FitInputs fitInputs(const Session& s) { return FitInputs{s.spectrum, s.calibration, s.flags, s.fitModel}; }

ChannelSet makeChannelSet(int32_t fitFirst, int32_t fitLast, int32_t step) {
  ChannelSet set;
  set.first = fitFirst;
  set.step = step;
  // Channels 10 to 20 with step 3 give 13 / 3 = 4 channels, the last being 19. step must be
  // positive; a range that runs backwards gives an empty set.
  int32_t n = (fitLast - fitFirst + step) / step;
  set.count = n > 0 ? n : 0;
  return set;
}

bool channelSetInside(const ChannelSet& set, const SpectrumData& spectrum, bool divided) {
  const int32_t n = spectrum.channelCount;
  if (n < 1 || n > kMaxChannels) return false;
  if (set.count <= 0) return true;
  const int32_t last = set.channel(set.count - 1);
  if (set.first < 1 || last > n) return false;
  // A divided spectrum keeps its errors behind its counts, so twice the channel count has to fit.
  return !divided || 2 * n <= kMaxChannels;
}

namespace {

float weightAbove(const SpectrumData& spectrum, bool divided, int32_t n, float threshold) {
  const float c = spectrum.counts[n - 1];
  // Negated so that a NaN count also gets weight 0. A plain count of 400 weighs 1 / 400 = 0.0025,
  // as its variance is the count itself.
  if (!(c > threshold)) return 0.0f;
  if (!divided) return 1.0f / c;
  const float e = spectrum.counts[n + spectrum.channelCount - 1];
  return 1.0f / (e * e);
}

}  // namespace

float chiSquareWeight(const SpectrumData& spectrum, bool divided, int32_t n) {
  return weightAbove(spectrum, divided, n, 1.0E-9f);
}

// A count above 0 but not above 1.0E-9 has a weight here and none in chiSquareWeight.
float normalEquationWeight(const SpectrumData& spectrum, bool divided, int32_t n) {
  return weightAbove(spectrum, divided, n, 0.0f);
}

namespace {

bool sinusoidalAbscissa(const FitInputs& in) { return in.flags.calibrated && !in.flags.linearScale; }

float sinusoidalAbscissa(const FitInputs& in, int32_t n) {
  // With centre 128, velocity 2.0 and factor 0.5 the abscissa is 128 + 4 = 132.
  return in.calibration.calCentre + in.calibration.velocity[n - 1] / in.calibration.calFactor;
}

}  // namespace

float modelAbscissa(const FitInputs& in, int32_t n) {
  if (sinusoidalAbscissa(in)) return sinusoidalAbscissa(in, n);
  return static_cast<float>(n);
}

float modelAbscissa(const FitInputs& in, float channel) {
  if (!sinusoidalAbscissa(in)) return channel;
  const int32_t last = std::clamp(in.spectrum.channelCount, 1, kMaxChannels);
  if (last == 1) return sinusoidalAbscissa(in, 1);
  const float below = std::floor(channel);
  // lo stops at last - 1 so that lo + 1 exists. Channels beyond either end are extrapolated from
  // the outermost pair.
  const int32_t lo = below < 1.0f ? 1 : (below >= static_cast<float>(last) ? last - 1 : static_cast<int32_t>(below));
  const float a = sinusoidalAbscissa(in, lo);
  const float b = sinusoidalAbscissa(in, lo + 1);
  const float t = channel - static_cast<float>(lo);
  // At a channel itself the result is that channel's abscissa exactly.
  if (t == 0.0f) return a;
  if (t == 1.0f) return b;
  return a + (b - a) * t;
}

// Each exchange keeps A(l, k) = s(k) s(l) A(k, l), s(k) -1 once position k holds an exchanged
// parameter; so the upper triangle alone is computed, with V(k) = s(k) U(k), and every element
// gets exactly the value the full exchange would give it.
QFV_HOT int32_t invertByCyclicExchange(float* matrix, int32_t n) {
  if (n <= 0) return 0;
  if (n > kMaxParams) return 1;
  auto at = [matrix](int r, int c) -> float& { return matrix[FitResult::nm(r, c)]; };
  for (int l = 1; l <= n + 1; ++l) {
    at(n + 1, l) = 0.0f;
    at(l, n + 1) = 0.0f;
  }
  // u[l] is U(l), v[k] is V(k), s[k] the sign of position k; 1-based, N + 1 the border.
  float u[kNormalRows + 1];
  float v[kNormalRows + 1];
  float s[kNormalRows + 1];
  for (int k = 1; k <= n; ++k) s[k] = 1.0f;
  s[n + 1] = -1.0f;
  u[n + 1] = -1.0f;
  v[n + 1] = 1.0f;
  for (int pass = 1; pass <= n; ++pass) {
    // Row 1 is copied out first, because the rebuilding below overwrites it while later columns
    // still need it.
    for (int l = 1; l <= n; ++l) {
      u[l] = at(1, l);
      v[l] = s[l] * u[l];
    }
    const float p = at(1, 1);
    if (p == 0.0f || !std::isfinite(p)) return pass;
    // Column l is rebuilt from column l + 1, which the previous column no longer needs.
    for (int l = 1; l <= n; ++l) {
      float* __restrict dst = &at(1, l);
      const float* __restrict src = &at(2, l + 1);
      const float ul = u[l + 1];
      // For n = 1 and the element 4, the border gives src 0, ul -1 and v[2] 1, so the result is 0
      // + 1 / 4 = 0.25.
      for (int k = 0; k < l; ++k) dst[k] = src[k] - ul * v[k + 2] / p;
    }
    // The signs move up with the positions and the border's -1 enters at n, so after n passes all
    // n are -1.
    for (int k = 1; k <= n; ++k) s[k] = s[k + 1];
  }
  for (int l = 2; l <= n; ++l)
    for (int k = 1; k < l; ++k) at(l, k) = s[k] * s[l] * at(k, l);
  return 0;
}

// A limit can come out negative or zero from its coefficient or value; dampingFactor takes the
// absolute value and adds 0.01 before dividing.
void computeStepLimits(const FitModel& model, FitResult& result) {
  const float* values = result.paramValues.data();
  float* limits = result.stepLimits.data();
  int k = 0;
  if (model.hasCurvature == 1) {
    limits[k] = 0.1f / model.curvatureCoef;
    ++k;
  }
  if (model.hasSlope == 1) {
    limits[k] = 1.0f / model.slopeCoef;
    ++k;
  }
  if (model.hasBaseLine == 1) {
    limits[k] = 0.05f * values[k];
    ++k;
  }
  for (int j = 1; j <= model.ampParamCount; ++j, ++k) limits[k] = 0.5f * std::fabs(values[k]);
  for (int j = 1; j <= model.posParamCount; ++j, ++k) {
    float m = 0.0f;
    for (int i = 1; i <= model.lineCount; ++i) m = std::fmax(m, std::fabs(model.positionMatrix[FitModel::at(i, j)]));
    // Lets the line that follows this parameter most closely move about 3 channels: a largest
    // coefficient of 1.5 gives about 2. The small term covers a column of zeros.
    limits[k] = 3.0f / (m + 1.0E-6f);
  }
  for (int j = 1; j <= model.widthParamCount; ++j, ++k) limits[k] = 0.5f * values[k];
}

float dampingFactor(const float* delta, const float* stepLimits, int32_t n, bool cage) {
  if (!cage) return 1.0f;
  float r = 0.0f;
  for (int k = 0; k < n; ++k) {
    // The worst ratio sets one factor for the whole step. A correction of 3 against a limit of
    // 0.99 gives r = 3 and a factor of 1/3; ratios up to 1 leave the step whole.
    const float q = std::fabs(delta[k]) / (std::fabs(stepLimits[k]) + 0.01f);
    if (q > r) r = q;
  }
  if (r == 0.0f) return 1.0f;  // 1 / r undefined; a zero step needs no cage
  const float inverse = 1.0f / r;
  return inverse <= 1.0f ? inverse : 1.0f;
}

FinalStatus computeFinalStatistics(FitResult& result, float backgroundChiSquare, bool correlation) {
  FinalStatus status;
  FitState& st = result.state;
  const int32_t n = std::clamp(result.freeCount, 0, kMaxParams);
  const float f = static_cast<float>(st.degreesOfFreedom);
  auto at = [&result](int r, int c) -> float& { return result.normalMatrix[FitResult::nm(r, c)]; };

  // Errors are widened when the fit is worse than the statistics: a reduced chi-square of 4
  // doubles them, 0.5 leaves them alone.
  const float scale = st.chiSquareReduced >= 1.0f ? std::sqrt(st.chiSquareReduced) : 1.0f;
  for (int k = 1; k <= n; ++k) {
    // The matrix inverted is 2 J'WJ (Gauss-Newton of the chi-square), so twice its inverse is
    // the covariance of the values.
    const float variance = 2.0f * at(k, k);
    if (variance > 0.0f && std::isfinite(variance)) {
      paramError(result, k) = std::sqrt(variance) * scale;
    } else {
      paramError(result, k) = std::numeric_limits<float>::quiet_NaN();
      // Keeps the first such parameter, while every one of them gets a NaN error.
      if (status.undefinedError == 0) status.undefinedError = k;
    }
  }

  const float d0 = st.chiSquare - f;
  chiSquareDeviation(result) = d0 / std::sqrt(2.0f * f);
  const float d1 = backgroundChiSquare - f;
  float v1 = 4.0f * d1 + f;
  float v0 = 4.0f * d0 + f;
  // Keeps the square roots below real when an estimate is not positive or is NaN.
  if (!(v1 > 0.0f)) v1 = 1.0E-10f;
  if (!(v0 > 0.0f)) v0 = 1.0E-10f;
  if (d1 == 0.0f) {
    status.backgroundAtFreedom = true;
    st.misfit = 0.0f;
    st.misfitError = 0.0f;
  } else {
    // The excess of chi-square over the degrees of freedom, as a percentage of the background's
    // excess: 300 and 1200 at 200 degrees give 100 / 1000, or 10.
    st.misfit = d0 / d1 * 100.0f;
    if (d0 == 0.0f) {
      status.chiSquareAtFreedom = true;
      st.misfitError = 0.0f;
    } else {
      const float a = std::sqrt(v1) / d1;
      const float b = std::sqrt(v0) / d0;
      st.misfitError = std::fabs(st.misfit) * std::sqrt(a * a + b * b);
    }
  }
  if (d0 == 0.0f) status.chiSquareAtFreedom = true;

  if (correlation) {
    float root[kMaxParams];
    // The roots are taken beforehand since the loop overwrites the diagonal. The factor 2 of the
    // covariance cancels in the ratio.
    for (int k = 1; k <= n; ++k) root[k - 1] = std::sqrt(at(k, k));
    for (int l = 1; l <= n; ++l)
      for (int k = 1; k <= n; ++k) at(k, l) = at(k, l) / (root[k - 1] * root[l - 1]);
  }
  return status;
}

}  // namespace qfv
