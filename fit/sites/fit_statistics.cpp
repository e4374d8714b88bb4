#include "fit/sites/fit_statistics.h"

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>

namespace qfv::sites {

namespace {

constexpr double kTiny = 1.0E-300;
constexpr double kEpsilon = 1.0E-15;
constexpr int kMaxTerms = 100000;

typedef double Lanes __attribute__((vector_size(16)));
typedef int64_t Masks __attribute__((vector_size(16)));

// The regularised lower incomplete gamma function by its series (for x < a + 1).
double gammaSeries(double a, double x) {
  double term = 1.0 / a, sum = term;
  for (int n = 1; n < kMaxTerms; ++n) {
    term *= x / (a + n);
    sum += term;
    if (std::fabs(term) < std::fabs(sum) * kEpsilon) break;
  }
  return sum * std::exp(-x + a * std::log(x) - std::lgamma(a));
}

// The regularised upper incomplete gamma function by its continued fraction (modified Lentz).
double gammaFraction(double a, double x) {
  double b = x + 1.0 - a, c = 1.0 / kTiny, d = 1.0 / b, h = d;
  for (int i = 1; i < kMaxTerms; ++i) {
    const double an = -i * (i - a);
    b += 2.0;
    d = an * d + b;
    if (std::fabs(d) < kTiny) d = kTiny;
    c = b + an / c;
    if (std::fabs(c) < kTiny) c = kTiny;
    d = 1.0 / d;
    const double step = d * c;
    h *= step;
    if (std::fabs(step - 1.0) < kEpsilon) break;
  }
  return std::exp(-x + a * std::log(x) - std::lgamma(a)) * h;
}

// The continued fraction of the regularised incomplete beta function (modified Lentz).
double betaFraction(double a, double b, double x) {
  const double qab = a + b, qap = a + 1.0, qam = a - 1.0;
  double c = 1.0, d = 1.0 - qab * x / qap;
  if (std::fabs(d) < kTiny) d = kTiny;
  d = 1.0 / d;
  double h = d;
  for (int m = 1; m < kMaxTerms; ++m) {
    const int m2 = 2 * m;
    double aa = m * (b - m) * x / ((qam + m2) * (a + m2));
    d = 1.0 + aa * d;
    if (std::fabs(d) < kTiny) d = kTiny;
    c = 1.0 + aa / c;
    if (std::fabs(c) < kTiny) c = kTiny;
    d = 1.0 / d;
    h *= d * c;
    aa = -(a + m) * (qab + m) * x / ((a + m2) * (qap + m2));
    d = 1.0 + aa * d;
    if (std::fabs(d) < kTiny) d = kTiny;
    c = 1.0 + aa / c;
    if (std::fabs(c) < kTiny) c = kTiny;
    d = 1.0 / d;
    const double step = d * c;
    h *= step;
    if (std::fabs(step - 1.0) < kEpsilon) break;
  }
  return h;
}

double regularisedBeta(double a, double b, double x) {
  if (x <= 0.0) return 0.0;
  if (x >= 1.0) return 1.0;
  const double front = std::exp(std::lgamma(a + b) - std::lgamma(a) - std::lgamma(b) + a * std::log(x) + b * std::log1p(-x));
  if (x < (a + 1.0) / (a + b + 2.0)) return front * betaFraction(a, b, x) / a;
  return 1.0 - front * betaFraction(b, a, 1.0 - x) / b;
}

}  // namespace

double chiSquareUpperTail(double chiSquare, double degreesOfFreedom) {
  if (!(degreesOfFreedom > 0.0) || !std::isfinite(chiSquare)) return std::numeric_limits<double>::quiet_NaN();
  if (chiSquare <= 0.0) return 1.0;
  const double a = 0.5 * degreesOfFreedom, x = 0.5 * chiSquare;
  return x < a + 1.0 ? 1.0 - gammaSeries(a, x) : gammaFraction(a, x);
}

double fUpperTail(double f, double d1, double d2) {
  if (!(d1 > 0.0) || !(d2 > 0.0) || !std::isfinite(f)) return std::numeric_limits<double>::quiet_NaN();
  if (f <= 0.0) return 1.0;
  return regularisedBeta(0.5 * d2, 0.5 * d1, d2 / (d2 + d1 * f));
}

void setInformationCriteria(FitStatistics& s, double chiSquare, double k, double n) {
  s.channels = n;
  s.fittedValues = k;
  s.aic = chiSquare + 2.0 * k;
  s.aicc = n - k - 1.0 > 0.0 ? s.aic + 2.0 * k * (k + 1.0) / (n - k - 1.0) : std::numeric_limits<double>::infinity();
  s.bic = chiSquare + k * std::log(n);
}

void setRunsTest(FitStatistics& s, const std::vector<double>& residuals, const std::vector<double>& weights) {
  s.runs = s.positive = s.negative = 0;
  // Every channel counted (the usual case): the runs are the sign changes plus one, summed
  // without a branch on the signs, which the noise makes unpredictable. One pass counts the
  // weighted channels, the non-zero residuals, the signs and the changes, two channels at a
  // time in lanes of comparison masks (-1 or 0).
  const size_t size = residuals.size();
  bool everyCounted = false;
  if (size > 0) {
    const double* r = residuals.data();
    const double* w = weights.data();
    int64_t weighted = w[0] > 0.0, nonZero = r[0] != 0.0, positive = r[0] > 0.0, changes = 0;
    const Lanes zero{};
    Masks weightedLanes{}, nonZeroLanes{}, positiveLanes{}, changesLanes{};
    size_t i = 1;
    for (; i + 2 <= size; i += 2) {
      Lanes here, before, weight;
      std::memcpy(&here, r + i, sizeof here);
      std::memcpy(&before, r + i - 1, sizeof before);
      std::memcpy(&weight, w + i, sizeof weight);
      const Masks up = here > zero, wasUp = before > zero, isWeighted = weight > zero, isNonZero = here != zero;
      weightedLanes -= isWeighted;
      nonZeroLanes -= isNonZero;
      positiveLanes -= up;
      changesLanes -= up ^ wasUp;
    }
    for (int k = 0; k < 2; ++k) {
      weighted += weightedLanes[k];
      nonZero += nonZeroLanes[k];
      positive += positiveLanes[k];
      changes += changesLanes[k];
    }
    for (; i < size; ++i) {
      const int64_t up = r[i] > 0.0;
      weighted += w[i] > 0.0;
      nonZero += r[i] != 0.0;
      positive += up;
      changes += up ^ static_cast<int64_t>(r[i - 1] > 0.0);
    }
    const int64_t all = static_cast<int64_t>(size);
    everyCounted = weighted == all && nonZero == all;
    if (everyCounted) {
      s.positive = static_cast<int>(positive);
      s.negative = static_cast<int>(all - positive);
      s.runs = static_cast<int>(changes + 1);
    }
  }
  int last = 0;
  for (size_t i = 0; i < size && !everyCounted; ++i) {
    if (!(weights[i] > 0.0) || residuals[i] == 0.0) continue;
    const int sign = residuals[i] > 0.0 ? 1 : -1;
    (sign > 0 ? s.positive : s.negative) += 1;
    if (sign != last) ++s.runs;
    last = sign;
  }
  const double p = s.positive, m = s.negative, n = p + m;
  if (p == 0.0 || m == 0.0) {
    s.runsProbability = p + m > 1.0 ? 0.0 : 1.0;
    return;
  }
  const double mean = 2.0 * p * m / n + 1.0;
  const double variance = (mean - 1.0) * (mean - 2.0) / (n - 1.0);
  s.runsProbability = variance > 0.0 ? std::erfc(std::fabs(s.runs - mean) / std::sqrt(2.0 * variance)) : 1.0;
}

}  // namespace qfv::sites
