// The joint fit of a temperature series: 50 doublets of 512 channels from 10 to 304 K, the
// splitting and width shared, the shift a Debye law and the area a Debye fraction, each
// spectrum its own base line and slope (106 values), against the 50 spectra fitted one by one
// with the same site model (six values each). The joint fit's target: at most twice their time.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <string>
#include <vector>

#include "fit/joint/debye.h"
#include "fit/joint/joint_fit.h"
#include "fit/joint/joint_model.h"
#include "fit/sites/model_file.h"
#include "fit/sites/site_fit.h"
#include "tests/support/fit_fixtures.h"

namespace qfv {
namespace {

constexpr int kSpectra = 50, kChannels = 512;
constexpr double kPi = 3.14159265358979323846;

const char* const kModel = R"(
[background]
base_line = 1.0e6
slope = 0.0
[fe]
kind = "doublet"
isomer_shift = 0.40
quadrupole_splitting = 0.70
width = 0.30
area = 35000
)";
const char* const kJoint = R"(
[joint]
shared = ["fe.quadrupole_splitting", "fe.width"]
[[joint.law]]
value = "fe.isomer_shift"
law = "debye_shift"
variable = "temperature"
theta = 400
[[joint.law]]
value = "fe.area"
law = "debye_fraction"
variable = "temperature"
theta = 330
)";

double lorentz(double v, double p, double w) { return (0.5 * w / kPi) / ((v - p) * (v - p) + 0.25 * w * w); }

struct Problem {
  sites::SiteModel model;
  joint::JointLaws laws;
  joint::JointRequest request;
};

const Problem& problem() {
  static const Problem p = [] {
    Problem q;
    const std::string text = std::string(kModel) + kJoint;
    q.model = sites::readModelText(text).model;
    q.laws = joint::readJointText(text, q.model).laws;
    for (int s = 0; s < kSpectra; ++s) {
      const double t = 10.0 + 6.0 * s;
      const double shift = 0.45 + joint::secondOrderDopplerShift(t, 450.0).value;
      const double area = 40000.0 * joint::recoilFreeFractionRatio(t, 380.0).value;
      fixture::Noise noise(500 + s);
      joint::JointSpectrum sp;
      sp.name = "T" + std::to_string(s);
      sp.metadata = {{"temperature", std::to_string(t)}};
      for (int n = 0; n < kChannels; ++n) {
        const double v = -4.0 + 8.0 * (n + 0.5) / kChannels;
        const double mean = 1.0E6 + 50.0 * v - 0.5 * area * (lorentz(v, shift - 0.375, 0.28) + lorentz(v, shift + 0.375, 0.28));
        const double c = std::floor(mean + std::sqrt(mean) * noise.gaussian() + 0.5);
        sp.velocity.push_back(v);
        sp.counts.push_back(c);
        sp.weights.push_back(1.0 / c);
      }
      q.request.spectra.push_back(std::move(sp));
    }
    return q;
  }();
  return p;
}

double separateSeconds = 0.0;

template <typename F>
double bestSeconds(benchmark::State& state, F&& run) {
  double best = 1.0E30;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    run();
    best = std::min(best, std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
  }
  return best;
}

void separateFits(benchmark::State& state) {
  const Problem& p = problem();
  const sites::SiteModel plain = sites::readModelText(kModel).model;
  bool converged = true;
  separateSeconds = bestSeconds(state, [&] {
    for (const joint::JointSpectrum& s : p.request.spectra) {
      sites::ModelFitRequest r;
      r.velocity = s.velocity;
      r.counts = s.counts;
      r.weights = s.weights;
      const sites::ModelFitOutcome o = sites::fitSiteModel(plain, r);
      converged = converged && o.status == sites::ModelFitStatus::kConverged;
      benchmark::DoNotOptimize(o.chiSquare);
    }
  });
  if (!converged) state.SkipWithError("a separate fit did not converge");
  state.counters["best_ms"] = separateSeconds * 1.0E3;
}

void jointFit(benchmark::State& state) {
  const Problem& p = problem();
  joint::JointOutcome o;
  const double seconds = bestSeconds(state, [&] {
    o = joint::fitJoint(p.model, p.laws, p.request);
    benchmark::DoNotOptimize(o.chiSquare);
  });
  if (o.status != joint::JointStatus::kConverged) state.SkipWithError("the joint fit did not converge");
  state.counters["best_ms"] = seconds * 1.0E3;
  state.counters["values"] = static_cast<double>(o.names.size());
  state.counters["iterations"] = o.iterations;
  for (const joint::JointValueResult& v : o.values)
    if (v.name == "fe.isomer_shift.theta_D") state.counters["theta_shift_K"] = v.value;
  // The target: at most 2.
  if (separateSeconds > 0.0) state.counters["x_separate"] = seconds / separateSeconds;
}

BENCHMARK(separateFits)->Name("joint fit/50 doublets fitted one by one")->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(jointFit)->Name("joint fit/50 doublets, 106 values in one problem")->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace
}  // namespace qfv
