// The site fits of real absorbers on 512 channels: the thin sextet, the powder Hamiltonian of
// combined interactions and the thick alpha-iron foil, each from a displaced start on a spectrum
// made from its own model; and one diagonalisation of the Hamiltonian.
#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

#include "fit/sites/hyperfine.h"
#include "fit/sites/model_file.h"
#include "fit/sites/site_fit.h"
#include "tests/support/fit_fixtures.h"

namespace qfv {
namespace {

struct Problem {
  sites::SiteModel model;
  sites::ModelFitRequest request;
};

Problem problem(const char* truth, const char* start) {
  Problem p;
  const sites::SiteModel t = sites::readModelText(truth).model;
  p.model = sites::readModelText(start).model;
  for (int n = 1; n <= 512; ++n) p.request.velocity.push_back((n - 256.5) * 0.04);
  const std::vector<double> mean = sites::siteModelCurve(t, {}, p.request.velocity);
  fixture::Noise noise(30);
  for (double m : mean) {
    const double c = std::floor(m + std::sqrt(m) * noise.gaussian() + 0.5);
    p.request.counts.push_back(c);
    p.request.weights.push_back(1.0 / c);
  }
  return p;
}

const char* kThinTruth = "[background]\nbase_line = 1e6\n[s]\nkind = \"sextet\"\nisomer_shift = 0\nhyperfine_field = 33\n"
                         "width = 0.25\narea = 1e5\n";
const char* kThinStart = "[background]\nbase_line = 0.99e6\n[s]\nkind = \"sextet\"\nisomer_shift = 0.01\n"
                         "hyperfine_field = 32.9\nwidth = 0.27\narea = 0.9e5\n";
const char* kHamiltonianTruth = "[background]\nbase_line = 1e6\n[s]\nkind = \"hamiltonian\"\nisomer_shift = 0.3\n"
                                "hyperfine_field = 10\nquadrupole_splitting = 2.5\ntheta = 60\nwidth = 0.3\narea = 1e5\n";
const char* kHamiltonianStart = "[background]\nbase_line = 0.99e6\n[s]\nkind = \"hamiltonian\"\nisomer_shift = 0.25\n"
                                "hyperfine_field = 10.4\nquadrupole_splitting = 2.4\ntheta = { value = 55, min = 0, max = 90 }\n"
                                "width = 0.28\narea = 0.9e5\n";
const char* kThickTruth = "[background]\nbase_line = 1e6\n[absorber]\neffective_thickness = 9\nsource_fraction = 0.8\n"
                          "source_width = 0.12\n[iron]\nkind = \"sextet\"\nisomer_shift = 0\nhyperfine_field = 33\n"
                          "width = 0.22\narea = { value = 1, fixed = true }\n";
const char* kThickStart = "[background]\nbase_line = 0.99e6\n[absorber]\neffective_thickness = 7\n"
                          "source_fraction = { value = 0.7, min = 0, max = 1 }\nsource_width = { value = 0.12, fixed = true }\n"
                          "[iron]\nkind = \"sextet\"\nisomer_shift = 0.01\nhyperfine_field = 32.9\nwidth = 0.24\n"
                          "area = { value = 1, fixed = true }\n";

void fit(benchmark::State& state, const char* truth, const char* start) {
  const Problem p = problem(truth, start);
  sites::ModelFitOutcome o;
  for (auto _ : state) {
    o = sites::fitSiteModel(p.model, p.request);
    benchmark::DoNotOptimize(o.chiSquare);
  }
  if (o.status != sites::ModelFitStatus::kConverged) state.SkipWithError("no convergence");
  state.counters["iterations"] = o.iterations;
  state.counters["chi2_per_dof"] = o.reducedChiSquare;
}

void diagonalise(benchmark::State& state) {
  sites::HyperfineValues v;
  v.fieldTesla = 10.0;
  v.splittingMmPerS = 2.5;
  v.thetaDegrees = 60.0;
  for (auto _ : state) {
    v.thetaDegrees += 1.0E-9;
    benchmark::DoNotOptimize(sites::hyperfineLines(v));
  }
}

BENCHMARK_CAPTURE(fit, thin, kThinTruth, kThinStart)->Name("absorber fit/thin sextet, 512 channels")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(fit, hamiltonian, kHamiltonianTruth, kHamiltonianStart)
    ->Name("absorber fit/powder Hamiltonian, 512 channels")
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(fit, thick, kThickTruth, kThickStart)
    ->Name("absorber fit/thick sextet t_a 9, 512 channels")
    ->Unit(benchmark::kMillisecond);
BENCHMARK(diagonalise)->Name("absorber fit/eight Hamiltonian lines")->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace qfv
