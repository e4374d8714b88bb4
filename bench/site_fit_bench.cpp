// The site-model fit of a 512-channel spectrum with a 60-bin hyperfine-field distribution and a
// sharp doublet, against the same model fitted by a plain implementation here: finite-difference
// Levenberg-Marquardt over the non-linear values, each residual with its bin areas solved by
// coordinate descent. Both fits must end at the same distribution.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "fit/sites/model_file.h"
#include "dialogs/working_forms.h"
#include "fit/sites/site_fit.h"
#include "fit/sites/site_lines.h"
#include "tests/support/fit_fixtures.h"

namespace qfv {
namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr int kChannels = 512, kBins = 60;
constexpr double kMin = 10.0, kMax = 45.0, kSmoothing = 0.3;

// A line at p with full width w at half height and an area of one over v, so a factor in front of
// it is the line's area.
double lorentz(double v, double p, double w) { return (0.5 * w / kPi) / ((v - p) * (v - p) + 0.25 * w * w); }

// The shares add up to 12, so the six lines together have unit area and a bin's coefficient is its
// whole area. The width 0.25 is the one the model text holds fixed.
double sextetUnit(double v, double shift, double field) {
  const double share[6] = {3, 2, 1, 1, 2, 3};
  double s = 0.0;
  for (size_t i = 0; i < 6; ++i) s += share[i] / 12.0 * lorentz(v, shift + sites::kSextetMmPerSPerTesla[i] * field, 0.25);
  return s;
}

struct Problem {
  sites::ModelFitRequest request;
  sites::SiteModel model;
};

// Built on the first call and shared by both benchmarks, so they fit the same noisy counts; the
// noise has a fixed seed.
const Problem& problem() {
  static const Problem p = [] {
    Problem q;
    fixture::Noise noise(2024);
    for (int n = 0; n < kChannels; ++n) {
      const double v = -10.0 + 20.0 * (n + 0.5) / kChannels;
      double dip = 0.0;
      for (int k = 0; k <= 300; ++k) {
        // Sums a Gaussian of mean 27, standard deviation 3 and area 3.0E5 over fields from 15 to
        // 39, four deviations to each side, in steps of 0.08.
        const double b = 15.0 + 24.0 * k / 300.0;
        dip += 3.0E5 * std::exp(-0.5 * (b - 27.0) * (b - 27.0) / 9.0) / (3.0 * std::sqrt(2.0 * kPi)) * 24.0 / 300.0 *
               sextetUnit(v, 0.1, b);
      }
      // Two lines of equal area make a doublet with shift 0.35, splitting 0.8 and area 6.0E4. The
      // start values lie off these, so the fit has to move them.
      dip += 3.0E4 * (lorentz(v, -0.05, 0.3) + lorentz(v, 0.75, 0.3));
      const double mean = 1.0E6 - dip;
      const double c = std::floor(mean + std::sqrt(mean) * noise.gaussian() + 0.5);
      q.request.velocity.push_back(v);
      q.request.counts.push_back(c);
      q.request.weights.push_back(1.0 / c);
    }
    // The range, bins, smoothing and width here must agree with kMin, kMax, kBins, kSmoothing and
    // sextetUnit, and the start values with those in Plain::fit, or the two fits would no longer
    // solve the same problem.
    q.model = sites::readModelText(R"(
[background]
base_line = 1.0e6
[dist]
kind = "field_distribution"
min = 10.0
max = 45.0
bins = 60
smoothing = 0.3
isomer_shift = 0.0
width = { value = 0.25, fixed = true }
[para]
kind = "doublet"
isomer_shift = 0.3
quadrupole_splitting = 0.7
width = 0.25
area = 5.0e4
)").model;
    return q;
  }();
  return p;
}

// The plain fit: values theta = base line, distribution shift, doublet shift, splitting, width, area.
struct Plain {
  const sites::ModelFitRequest& r;
  // Zero means not set yet. The first call of residuals fixes it and later calls keep it, so sums
  // of squares from different steps can be compared.
  double lambda = 0.0;
  std::vector<double> basis;  // kBins x kChannels, unit-area sextet of each bin

  static double binField(int k) { return kMin + (kMax - kMin) * k / (kBins - 1); }

  void makeBasis(double shift) {
    basis.assign(static_cast<size_t>(kBins) * kChannels, 0.0);
    for (int k = 0; k < kBins; ++k)
      for (int n = 0; n < kChannels; ++n) basis[k * kChannels + n] = sextetUnit(r.velocity[n], shift, binField(k));
  }

  // Residuals (weighted, then the penalty rows) with the best non-negative bin areas.
  std::vector<double> residuals(const std::vector<double>& t, std::vector<double>& a) {
    makeBasis(t[1]);
    std::vector<double> target(kChannels);
    for (int n = 0; n < kChannels; ++n) {
      const double v = r.velocity[n];
      const double doublet = 0.5 * t[5] * (lorentz(v, t[2] - 0.5 * t[3], t[4]) + lorentz(v, t[2] + 0.5 * t[3], t[4]));
      // The counts are base line minus doublet minus bins, so this is the dip that is left for the
      // bins to explain.
      target[n] = t[0] - doublet - r.counts[n];
    }
    std::vector<double> g(kBins * kBins), h(kBins);
    for (int i = 0; i < kBins; ++i) {
      h[i] = 0.0;
      for (int n = 0; n < kChannels; ++n) h[i] += r.weights[n] * basis[i * kChannels + n] * target[n];
      for (int j = 0; j < kBins; ++j) {
        double s = 0.0;
        for (int n = 0; n < kChannels; ++n) s += r.weights[n] * basis[i * kChannels + n] * basis[j * kChannels + n];
        g[i * kBins + j] = s;
      }
    }
    // The strength is 0.3 times the mean diagonal of g, so it must be taken before the penalty is
    // added to g below.
    if (lambda == 0.0) {
      double d = 0.0;
      for (int i = 0; i < kBins; ++i) d += g[i * kBins + i];
      lambda = kSmoothing * d / kBins;
    }
    // Adds the penalty on second differences: bins k, k + 1 and k + 2 get the products of 1, -2,
    // 1, such as 4 lambda on the middle diagonal.
    for (int k = 0; k + 2 < kBins; ++k) {
      const int idx[3] = {k, k + 1, k + 2};
      const double c[3] = {1, -2, 1};
      for (int x = 0; x < 3; ++x)
        for (int y = 0; y < 3; ++y) g[idx[x] * kBins + idx[y]] += lambda * c[x] * c[y];
    }
    // Starting from zero each time makes the areas depend on t and lambda alone, which the finite
    // differences in fit rely on.
    a.assign(kBins, 0.0);
    for (int sweep = 0; sweep < 3000; ++sweep) {
      double change = 0.0;
      for (int i = 0; i < kBins; ++i) {
        double s = h[i];
        for (int j = 0; j < kBins; ++j)
          if (j != i) s -= g[i * kBins + j] * a[j];
        const double next = std::max(0.0, s / g[i * kBins + i]);
        change = std::max(change, std::fabs(next - a[i]));
        a[i] = next;
      }
      if (change < 1.0E-9 * 3.0E5) break;
    }
    std::vector<double> res(kChannels + kBins - 2);
    for (int n = 0; n < kChannels; ++n) {
      double y = target[n];
      for (int k = 0; k < kBins; ++k) y -= a[k] * basis[k * kChannels + n];
      res[n] = std::sqrt(r.weights[n]) * y;
    }
    // 58 rows that put the penalty into the sum of squares, so sum2 gives the same objective the
    // bin areas were solved for.
    for (int k = 0; k + 2 < kBins; ++k) res[kChannels + k] = std::sqrt(lambda) * (a[k] - 2 * a[k + 1] + a[k + 2]);
    return res;
  }

  static double sum2(const std::vector<double>& v) {
    double s = 0.0;
    for (double x : v) s += x * x;
    return s;
  }

  // Returns the mean field of the fitted distribution.
  double fit() {
    std::vector<double> t = {1.0E6, 0.0, 0.3, 0.7, 0.25, 5.0E4}, a;
    std::vector<double> res = residuals(t, a);
    double phi = sum2(res), mu = 1.0E-3;
    const int p = 6;
    for (int it = 0; it < 100; ++it) {
      std::vector<std::vector<double>> jac(p);
      for (int j = 0; j < p; ++j) {
        std::vector<double> u = t, b;
        // A relative step with a floor: 1.0 for the base line of 1.0E6, 1.0E-8 for a shift of
        // zero.
        const double h = 1.0E-6 * std::max(std::fabs(t[j]), 1.0E-2);
        u[j] += h;
        // The bins are solved again for the moved value, so the derivative includes their
        // response.
        std::vector<double> r2 = residuals(u, b);
        jac[j].resize(res.size());
        for (size_t i = 0; i < res.size(); ++i) jac[j][i] = (r2[i] - res[i]) / h;
      }
      double jtj[p][p], jtr[p];
      for (int i = 0; i < p; ++i) {
        jtr[i] = 0.0;
        for (size_t n = 0; n < res.size(); ++n) jtr[i] += jac[i][n] * res[n];
        for (int j = 0; j < p; ++j) {
          jtj[i][j] = 0.0;
          for (size_t n = 0; n < res.size(); ++n) jtj[i][j] += jac[i][n] * jac[j][n];
        }
      }
      bool accepted = false;
      // The loop's own step also runs after an accepted try, so mu falls to a tenth then: 1.0E-3
      // becomes 1.0E-5, then 1.0E-4. A rejected try raises it tenfold.
      for (int tries = 0; tries < 20 && !accepted; ++tries, mu *= 10.0) {
        // Gauss-Jordan on the damped system.
        double m[p][p + 1];
        for (int i = 0; i < p; ++i) {
          for (int j = 0; j < p; ++j) m[i][j] = jtj[i][j] * (i == j ? 1.0 + mu : 1.0);
          m[i][p] = -jtr[i];
        }
        for (int c = 0; c < p; ++c)
          for (int i = 0; i < p; ++i)
            if (i != c) {
              const double f = m[i][c] / m[c][c];
              for (int j = c; j <= p; ++j) m[i][j] -= f * m[c][j];
            }
        std::vector<double> u = t, b;
        for (int i = 0; i < p; ++i) u[i] += m[i][p] / m[i][i];
        std::vector<double> r2 = residuals(u, b);
        const double next = sum2(r2);
        if (next < phi) {
          accepted = true;
          const double drop = phi - next;
          // The areas go with the accepted values, as the mean field below is taken from a.
          t = u, res = r2, phi = next, a = b;
          mu = std::max(mu * 0.01, 1.0E-10);
          if (drop < 1.0E-6) it = 1000;
        }
      }
      if (!accepted) break;
    }
    double w = 0.0, m = 0.0;
    for (int k = 0; k < kBins; ++k) w += a[k], m += a[k] * binField(k);
    return m / w;
  }
};

void siteFit(benchmark::State& state) {
  const Problem& p = problem();
  sites::ModelFitOutcome o;
  for (auto _ : state) {
    o = sites::fitSiteModel(p.model, p.request);
    benchmark::DoNotOptimize(o.chiSquare);
  }
  if (o.status != sites::ModelFitStatus::kConverged) state.SkipWithError("no convergence");
  state.counters["iterations"] = o.iterations;
  state.counters["mean_T"] = o.distributions[0].mean;
  state.counters["mean_error_T"] = o.distributions[0].meanError;
}

void plainFit(benchmark::State& state) {
  const Problem& p = problem();
  double mean = 0.0;
  for (auto _ : state) {
    Plain plain{p.request, 0.0, {}};
    mean = plain.fit();
    benchmark::DoNotOptimize(mean);
  }
  // The two fits minimise the same objective: they must end at the same distribution.
  const sites::ModelFitOutcome o = sites::fitSiteModel(p.model, p.request);
  if (std::fabs(mean - o.distributions[0].mean) > 0.05 * o.distributions[0].meanError)
    state.SkipWithError("the plain fit ends elsewhere");
  state.counters["mean_T"] = mean;
}

BENCHMARK(siteFit)->Name("site fit/60-bin field distribution and doublet, 512 channels")->Unit(benchmark::kMillisecond);
// Limited to one pass: each call of residuals forms 60 x 60 x 512 products for g, and each outer
// step makes at least seven calls.
BENCHMARK(plainFit)->Name("site fit/plain implementation")->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace
}  // namespace qfv
