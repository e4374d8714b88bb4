/*
 * Evaluates a sum of Lorentzian dips on a quadratic background and fits it to counts by damped
 * Gauss-Newton steps. lineTable turns the free values into a table that model reads; chiSquare and
 * normalEquations sum model over the channels using weight and abscissa; fit repeats
 * normalEquations, invert, correction and a limited step. The free values run in one order
 * throughout: curvature, slope, base line, amplitudes, positions, widths. lineTable, the
 * derivatives in model and the limits in fit must agree on it, and the table must be rebuilt
 * whenever the values change.
 */
#pragma once
// Reference implementation of the fit's channel passes and of one fit, written as directly
// from the formulas as possible: one channel at a time, one term at a time, 1-based indices.
// The product's kernel may order its sums differently; it must agree within rounding. The
// passes are built with the same processor variants as the product's, so benchmarks compare
// like with like.
#include <cmath>
#include <cstdint>
#include <vector>

#include "state/state.h"
#include "dialogs/working_forms.h"
#include "fit/kernel_target.h"

namespace qfv::oracle {

// Holds references, so the four objects must outlive it.
struct Problem {
  const SpectrumData& spectrum;
  const Calibration& calibration;
  const StateFlags& flags;
  const FitModel& model;
};

// T(i, j) of a matrix, 1-based, line index fastest.
inline float entry(const std::array<float, kMaxLines * kMaxPerKind>& m, int i, int j) {
  return m[(j - 1) * kMaxLines + (i - 1)];
}

// table: 303 reals; values(k) is values[k - 1].
inline void lineTable(const FitModel& m, const float* values, float* table) {
  // k is the 1-based number of the next unread value. A term that is switched off consumes none,
  // so the later values move up.
  int k = 1;
  float curvature = m.curvatureConst;
  if (m.hasCurvature == 1) curvature += values[(k++) - 1] * m.curvatureCoef;
  float slope = m.slopeConst;
  if (m.hasSlope == 1) slope += values[(k++) - 1] * m.slopeCoef;
  float base = m.baseLineConst;
  if (m.hasBaseLine == 1) base += values[(k++) - 1] * m.baseLineCoef;
  table[0] = curvature;
  table[1] = slope;
  table[2] = base;
  // 1-based starts of the three matrix groups; j is 1-based too, hence the - 2 below. With the
  // base line as the one background term and two amplitudes, a0 = 2 and p0 = 4, and j = 1 reads
  // values[1].
  const int a0 = k;
  const int p0 = a0 + m.ampParamCount;
  const int w0 = p0 + m.posParamCount;
  for (int i = 1; i <= m.lineCount; ++i) {
    float amplitude = m.amplitudeConst[i - 1];
    for (int j = 1; j <= m.ampParamCount; ++j) amplitude += entry(m.amplitudeMatrix, i, j) * values[a0 + j - 2];
    float position = m.positionConst[i - 1];
    for (int j = 1; j <= m.posParamCount; ++j) position += entry(m.positionMatrix, i, j) * values[p0 + j - 2];
    float width = m.widthConst[i - 1];
    for (int j = 1; j <= m.widthParamCount; ++j) width += entry(m.widthMatrix, i, j) * values[w0 + j - 2];
    table[3 * i] = amplitude;
    table[3 * i + 1] = position;
    table[3 * i + 2] = width;
  }
}

inline int freeCount(const FitModel& m) {
  return m.hasCurvature + m.hasSlope + m.hasBaseLine + m.ampParamCount + m.posParamCount + m.widthParamCount;
}

// y(x), its background b(x) and, when d is not null, D(1..freeCount) into d[0..].
inline float model(const FitModel& m, const float* table, bool intensity, float x, float* d, float& background) {
  const float curvature = table[0];
  const float slope = table[1];
  const float base = table[2];
  background = curvature * (x * x) + slope * x + base;
  float y = background;
  // One element longer than the lines, so that i can index from 1; element 0 stays unused.
  float dLda[kMaxLines + 1];
  float dLdp[kMaxLines + 1];
  float dLdw[kMaxLines + 1];
  for (int i = 1; i <= m.lineCount; ++i) {
    const float a = table[3 * i];
    const float p = table[3 * i + 1];
    const float w = table[3 * i + 2];
    float L;
    if (!intensity) {
      const float t = (x - p) / w;
      // g is -1 at the centre and -0.5 at x - p = w / 2 (t = 0.5), so a is the depth of the dip
      // and w its full width at half depth. w must not be 0.
      const float g = -1.0f / (1.0f + 4.0f * (t * t));
      L = a * g;
      dLda[i] = g;
      dLdp[i] = -8.0f * a * (g * g) * t / w;
      // t depends on w as -t / w and on p as -1 / w, so the width derivative is t times the
      // position one.
      dLdw[i] = t * dLdp[i];
    } else {
      const float q = (x - p) * (x - p) + (w / 2.0f) * (w / 2.0f);
      // Here the depth at the centre is about 0.637 a / w: for the same a, a wider line is
      // shallower.
      L = -(a * w * 0.15915494f) / q;
      dLda[i] = -(w * 0.15915494f) / q;
      dLdp[i] = 2.0f * (x - p) * L / q;
      dLdw[i] = ((x - p) * (x - p) - (w / 2.0f) * (w / 2.0f)) * L / (w * q);
    }
    y += L;
  }
  if (d != nullptr) {
    int k = 1;
    if (m.hasCurvature == 1) d[(k++) - 1] = m.curvatureCoef * (x * x);
    if (m.hasSlope == 1) d[(k++) - 1] = m.slopeCoef * x;
    if (m.hasBaseLine == 1) d[(k++) - 1] = m.baseLineCoef;
    // Chain rule: a parameter may act on several lines, so its derivative sums the line
    // derivatives weighted by its matrix column. k runs on from the background terms.
    for (int j = 1; j <= m.ampParamCount; ++j) {
      float s = 0.0f;
      for (int i = 1; i <= m.lineCount; ++i) s += entry(m.amplitudeMatrix, i, j) * dLda[i];
      d[(k++) - 1] = s;
    }
    for (int j = 1; j <= m.posParamCount; ++j) {
      float s = 0.0f;
      for (int i = 1; i <= m.lineCount; ++i) s += entry(m.positionMatrix, i, j) * dLdp[i];
      d[(k++) - 1] = s;
    }
    for (int j = 1; j <= m.widthParamCount; ++j) {
      float s = 0.0f;
      for (int i = 1; i <= m.lineCount; ++i) s += entry(m.widthMatrix, i, j) * dLdw[i];
      d[(k++) - 1] = s;
    }
  }
  return y;
}

// w of channel n; threshold 1.0E-9 for chi-square, 0.0 for the normal equations.
inline float weight(const Problem& pr, int n, float threshold) {
  const float c = pr.spectrum.counts[n - 1];
  // Written as a negated comparison so that a NaN count also gets weight 0.
  if (!(c > threshold)) return 0.0f;
  if (!pr.flags.divided) return 1.0f / c;
  // Divided spectra keep the channel errors behind the counts: with 512 channels, the error of
  // channel 1 is counts[512]. It must not be 0.
  const float e = pr.spectrum.counts[n + pr.spectrum.channelCount - 1];
  return 1.0f / (e * e);
}

// x of channel n in the chi-square and the normal equations alike: on a sinusoidal scale the
// channel whose linear velocity would be the channel's sinusoidal one.
inline float abscissa(const Problem& pr, int n) {
  if (!pr.flags.calibrated || pr.flags.linearScale) return static_cast<float>(n);
  // With centre 256, factor 0.125 and velocity 1, x is 264.
  return pr.calibration.calCentre + pr.calibration.velocity[n - 1] / pr.calibration.calFactor;
}

struct Sums {
  float chiSquare = 0.0f;
  // Weighted squared misfit of the background without the lines, not a background level.
  float background = 0.0f;
};

QFV_HOT inline Sums chiSquare(const Problem& pr, const float* table, int first, int step, int count) {
  Sums s;
  for (int m = 0; m < count; ++m) {
    // count is the number of channels visited, not the last one: first 6, step 2, count 3 gives 6,
    // 8, 10.
    const int n = first + m * step;
    const float w = weight(pr, n, 1.0E-9f);
    if (w == 0.0f) continue;
    const float x = abscissa(pr, n);
    float b;
    const float y = model(pr.model, table, pr.spectrum.intensityMode, x, nullptr, b);
    const float c = pr.spectrum.counts[n - 1];
    s.chiSquare += w * ((y - c) * (y - c));
    s.background += w * ((b - c) * (b - c));
  }
  return s;
}

// A(1..N + 1, 1..N + 1) and R(1..N).
struct Normal {
  // Number of free parameters. Rows are n + 1 long because invert needs a border row and column.
  int n = 0;
  std::vector<float> a;
  std::vector<float> r;
  float& A(int k, int l) { return a[(k - 1) * (n + 1) + (l - 1)]; }
  float A(int k, int l) const { return a[(k - 1) * (n + 1) + (l - 1)]; }
};

QFV_HOT inline void normalEquations(const Problem& pr, const float* table, int first, int step, int count, Normal& ne) {
  const int N = freeCount(pr.model);
  ne.n = N;
  // Clears what the previous iteration left, including its inverse.
  ne.a.assign(static_cast<size_t>((N + 1) * (N + 1)), 0.0f);
  ne.r.assign(static_cast<size_t>(N), 0.0f);
  std::vector<float> D(static_cast<size_t>(N));
  std::vector<float> h(static_cast<size_t>(N));
  for (int m = 0; m < count; ++m) {
    const int n = first + m * step;
    const float w = weight(pr, n, 0.0f);
    float b;
    const float y = model(pr.model, table, pr.spectrum.intensityMode, abscissa(pr, n), D.data(), b);
    const float r = y - pr.spectrum.counts[n - 1];
    for (int k = 1; k <= N; ++k) h[k - 1] = 2.0f * w * D[k - 1];
    for (int k = 1; k <= N; ++k) {
      for (int l = k; l <= N; ++l) ne.A(k, l) += D[l - 1] * h[k - 1];
      // A collects 2 w D D and r minus the gradient of chi-square at fixed weights, so the inverse
      // times r is a step to be added to the values.
      ne.r[k - 1] -= h[k - 1] * r;
    }
  }
  for (int k = 1; k <= N; ++k)
    for (int l = k + 1; l <= N; ++l) ne.A(l, k) = ne.A(k, l);
}

// The cyclic exchange, step by step; false when a pivot is 0.0.
QFV_HOT inline bool invert(Normal& ne) {
  const int N = ne.n;
  // The zero border is what the shifted reads at k = N or l = N pick up.
  for (int l = 1; l <= N + 1; ++l) {
    ne.A(N + 1, l) = 0.0f;
    ne.A(l, N + 1) = 0.0f;
  }
  std::vector<float> U(static_cast<size_t>(N + 2)), V(static_cast<size_t>(N + 2));
  U[N + 1] = -1.0f;
  V[N + 1] = 1.0f;
  for (int pass = 1; pass <= N; ++pass) {
    for (int l = 1; l <= N; ++l) {
      // Copied first, because the exchange overwrites row 1 and column 1.
      U[l] = ne.A(1, l);
      V[l] = ne.A(l, 1);
    }
    const float p = ne.A(1, 1);
    // On false the matrix is left partly exchanged and must be built anew.
    if (p == 0.0f) return false;
    for (int k = 1; k <= N; ++k)
      for (int l = 1; l <= N; ++l) ne.A(k, l) = ne.A(k + 1, l + 1) - U[l + 1] * V[k + 1] / p;
  }
  return true;
}

// delta(k) = sum over l of A(k, l) R(l), A the inverse.
inline void correction(const Normal& ne, float* delta) {
  for (int k = 1; k <= ne.n; ++k) {
    float s = 0.0f;
    for (int l = 1; l <= ne.n; ++l) s += ne.A(k, l) * ne.r[l - 1];
    delta[k - 1] = s;
  }
}

struct FitOutcome {
  int iterations = 0;
  bool converged = false;
  // Stays 0 if the first matrix cannot be inverted or no iteration is allowed.
  float chiSquare = 0.0f;
  std::vector<float> values;
};

// A whole fit with the cage on, every channel of the fit range, no display and no question,
// until convergence, too small steps or maxIterations.
QFV_HOT inline FitOutcome fit(const Problem& pr, const float* startValues, int maxIterations) {
  const FitModel& m = pr.model;
  const int N = freeCount(m);
  FitOutcome out;
  out.values.assign(startValues, startValues + N);
  float* v = out.values.data();
  std::vector<float> table(kMaxLineTable), limits(static_cast<size_t>(N)), delta(static_cast<size_t>(N));
  const int first = pr.spectrum.fitFirst;
  const int count = pr.spectrum.fitLast - first + 1;
  lineTable(m, v, table.data());
  float previous = chiSquare(pr, table.data(), first, 1, count).chiSquare;
  int empty = 0;
  for (int n = first; n <= pr.spectrum.fitLast; ++n)
    if (pr.spectrum.counts[n - 1] < 1.0E-9f) ++empty;
  // Degrees of freedom: 502 channels, 2 of them empty, and 6 parameters give 494. It is a divisor
  // below and must not be 0.
  const float f = static_cast<float>(count - empty - N);
  // The step limits come from the start values and stay fixed during the fit.
  int k = 0;
  if (m.hasCurvature == 1) limits[k++] = 0.1f / m.curvatureCoef;
  if (m.hasSlope == 1) limits[k++] = 1.0f / m.slopeCoef;
  if (m.hasBaseLine == 1) {
    limits[k] = 0.05f * v[k];
    ++k;
  }
  for (int j = 1; j <= m.ampParamCount; ++j, ++k) limits[k] = 0.5f * std::fabs(v[k]);
  for (int j = 1; j <= m.posParamCount; ++j, ++k) {
    float big = 0.0f;
    for (int i = 1; i <= m.lineCount; ++i) big = std::fmax(big, std::fabs(entry(m.positionMatrix, i, j)));
    // Holds the line that reacts most to this parameter to about 3 channels a step; the small term
    // avoids dividing by 0 when the column is empty.
    limits[k] = 3.0f / (big + 1.0E-6f);
  }
  for (int j = 1; j <= m.widthParamCount; ++j, ++k) limits[k] = 0.5f * v[k];
  float vv1 = 1.0f, vv2 = 1.0f, vv3 = 1.0f;
  Normal ne;
  while (out.iterations < maxIterations) {
    ++out.iterations;
    normalEquations(pr, table.data(), first, 1, count, ne);
    if (!invert(ne)) break;
    correction(ne, delta.data());
    float r = 0.0f;
    for (int i = 0; i < N; ++i) r = std::fmax(r, std::fabs(delta[i]) / (std::fabs(limits[i]) + 0.01f));
    // One factor scales the whole step, which keeps its direction: r = 4 gives 0.25, r = 0.5
    // leaves the full step.
    const float alpha = r > 0.0f && 1.0f / r <= 1.0f ? 1.0f / r : 1.0f;
    for (int i = 0; i < N; ++i) v[i] += alpha * delta[i];
    vv3 = vv2;
    vv2 = vv1;
    vv1 = alpha;
    lineTable(m, v, table.data());
    out.chiSquare = chiSquare(pr, table.data(), first, 1, count).chiSquare;
    const float drop = (previous - out.chiSquare) / f;
    const float reduced = out.chiSquare / f;
    const float s2 = reduced < 1.0f ? 1.0f : reduced;
    float rel = 0.0f, sigma = 0.0f;
    for (int i = 0; i < N; ++i) {
      // Both measures use the unscaled delta, so a step shortened by the limits does not pass for
      // a small one.
      rel = std::fmax(rel, std::fabs(delta[i]) / (limits[i] + std::fabs(v[i])));
      // ne.A holds the inverse by now; its diagonal scales the step by the parameter's
      // uncertainty.
      sigma = std::fmax(sigma, std::fabs(delta[i]) / std::sqrt(ne.A(i + 1, i + 1)) / std::sqrt(s2));
    }
    if (rel < 0.01f && drop < 0.02f && sigma < 0.2f) {
      out.converged = true;
      break;
    }
    previous = out.chiSquare;
    // Three factors of 0.17 multiply to 0.0049 and stop the fit. Waiting for the third iteration
    // keeps the initial ones out of the product.
    if (out.iterations >= 3 && vv1 * vv2 * vv3 < 0.005f) break;
  }
  return out;
}

}  // namespace qfv::oracle
