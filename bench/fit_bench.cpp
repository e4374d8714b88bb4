// Fit kernel against the reference: one iteration and a whole fit, for the demo sextet on
// 512 channels and for the largest model on 1024 channels. A table of the ratios follows the
// benchmark lines.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <thread>
#include <string>
#include <vector>

#include "app/commands.h"
#include "dialogs/working_forms.h"
#include "dialogs/fit_dialog.h"
#include "fit/fit_driver.h"
#include "fit/line_table.h"
#include "fit/normal_equations.h"
#include "fit/sites/model_file.h"
#include "fit/sites/site_fit.h"
#include "tests/support/fit_fixtures.h"
#include "tests/support/fit_oracle.h"
#include "bench/gsl_peer.h"

namespace qfv {
namespace {

enum Problem { kSextet = 0, kLargest = 1 };
const char* const kProblemNames[] = {"sextet, 512 channels", "largest model, 1024 channels"};

std::vector<float> startValues;

// The working state holding the problem's model, a noisy spectrum and start values near the
// truth; options for a quiet fit.
void load(Problem problem) {
  initWorkingState();
  fitEndPause = std::chrono::milliseconds(0);
  float truth[kMaxParams] = {};
  fixture::Noise noise(99);
  if (problem == kSextet) {
    fixture::makeSextet(fitModel, 0.05f, 256.5f, false);
    fixture::sextetValues(truth, false);
    fixture::makeSpectrum(spectrum, fitModel, truth, 512, &noise);
  } else {
    fixture::makeDense(fitModel, 5);
    fixture::denseValues(truth);
    fixture::makeSpectrum(spectrum, fitModel, truth, 1024, &noise);
  }
  fitResult.freeCount = oracle::freeCount(fitModel);
  startValues.assign(truth, truth + fitResult.freeCount);
  for (int k = 0; k < fitResult.freeCount; ++k) startValues[k] *= 1.0f + 0.004f * static_cast<float>(k % 3 - 1);
  std::copy(startValues.begin(), startValues.end(), fitResult.paramValues.begin());
  profile.option(1) = 0;
  profile.option(11) = 0;
  profile.option(12) = 0;
  profile.option(13) = 1;
  profile.option(14) = 1;
  profile.option(15) = 1;
  computeLineTable(fitModel, fitResult);
  computeStepLimits(fitModel, fitResult);
}

oracle::Problem reference() { return oracle::Problem{spectrum, calibration, flags, fitModel}; }

// The normal equations and their solution, the damped step, the new line table and chi-square.
void productIteration(benchmark::State& state) {
  const Problem problem = static_cast<Problem>(state.range(0));
  load(problem);
  const FitInputs in = workingFitInputs();
  // A fit takes its channels once and runs every pass over them.
  PreparedChannels set;
  prepareChannels(in, makeChannelSet(spectrum.fitFirst, spectrum.fitLast, 1), set);
  const int n = fitResult.freeCount;
  float delta[kMaxParams];
  float values[kMaxParams];
  LineTable table{};
  for (auto _ : state) {
    if (solveNormalEquations(in, fitResult, set, delta) != 0) state.SkipWithError("singular");
    const float alpha = dampingFactor(delta, fitResult.stepLimits.data(), n, true);
    for (int k = 0; k < n; ++k) values[k] = fitResult.paramValues[k] + alpha * delta[k];
    computeLineTable(fitModel, values, table);
    benchmark::DoNotOptimize(chiSquarePass(in, table, set));
  }
}

void oracleIteration(benchmark::State& state) {
  const Problem problem = static_cast<Problem>(state.range(0));
  load(problem);
  const int first = spectrum.fitFirst;
  const int count = spectrum.fitLast - first + 1;
  const int n = fitResult.freeCount;
  oracle::Normal ne;
  std::vector<float> delta(n), values(n), table(kMaxLineTable);
  for (auto _ : state) {
    oracle::normalEquations(reference(), fitResult.lineTable.data(), first, 1, count, ne);
    if (!oracle::invert(ne)) state.SkipWithError("singular");
    oracle::correction(ne, delta.data());
    float r = 0.0f;
    for (int k = 0; k < n; ++k) r = std::fmax(r, std::fabs(delta[k]) / (std::fabs(fitResult.stepLimits[k]) + 0.01f));
    const float alpha = r > 0.0f && 1.0f / r <= 1.0f ? 1.0f / r : 1.0f;
    for (int k = 0; k < n; ++k) values[k] = fitResult.paramValues[k] + alpha * delta[k];
    oracle::lineTable(fitModel, values.data(), table.data());
    benchmark::DoNotOptimize(oracle::chiSquare(reference(), table.data(), first, 1, count));
  }
}

void productFit(benchmark::State& state) {
  const Problem problem = static_cast<Problem>(state.range(0));
  load(problem);
  for (auto _ : state) {
    std::copy(startValues.begin(), startValues.end(), fitResult.paramValues.begin());
    fitResult.state.iterationCount = 0;
    runFit();
    if (!fitResult.state.converged) state.SkipWithError("no convergence");
  }
  state.counters["iterations"] = fitResult.state.iterationCount;
  state.counters["chi2"] = fitResult.state.chiSquare;
}

void oracleFit(benchmark::State& state) {
  const Problem problem = static_cast<Problem>(state.range(0));
  load(problem);
  int iterations = 0;
  for (auto _ : state) {
    const oracle::FitOutcome out = oracle::fit(reference(), startValues.data(), 10000);
    if (!out.converged) state.SkipWithError("no convergence");
    iterations = out.iterations;
  }
  state.counters["iterations"] = iterations;
}

// The same sextet and spectrum as a site model: six Lorentzians of one width, their areas
// 3:2:1:1:2:3, over the same channels, weights and start values (the amplitude as an area).
void siteModelFit(benchmark::State& state) {
  load(kSextet);
  sites::ModelFitRequest request;
  for (int n = spectrum.fitFirst; n <= spectrum.fitLast; ++n) {
    const double c = spectrum.counts[n - 1];
    request.velocity.push_back((n - 256.5) * 0.05);
    request.counts.push_back(c);
    request.weights.push_back(1.0 / c);
  }
  const float* s = startValues.data();
  char text[512];
  std::snprintf(text, sizeof text,
                "[background]\nbase_line = %.9g\n[iron]\nkind = \"sextet\"\nisomer_shift = %.9g\nhyperfine_field = %.9g\n"
                "quadrupole_shift = %.9g\nwidth = %.9g\narea = %.9g\narea_ratio = { value = 2, fixed = true }\n",
                s[0], s[2], s[3], s[4], s[5], s[1] * 3.14159265 * 0.5 * s[5] * 4.0);
  const sites::SiteModel model = sites::readModelText(text).model;
  sites::ModelFitOutcome o;
  for (auto _ : state) {
    o = sites::fitSiteModel(model, request);
    benchmark::DoNotOptimize(o.chiSquare);
  }
  if (o.status != sites::ModelFitStatus::kConverged) state.SkipWithError("no convergence");
  state.counters["iterations"] = o.iterations;
  state.counters["chi2_per_dof"] = o.reducedChiSquare;
}

// The peer: GSL's Levenberg-Marquardt in double precision on the same channels, weights and start.
void gslFit(benchmark::State& state) {
  const Problem problem = static_cast<Problem>(state.range(0));
  load(problem);
  peer::GslOutcome out;
  for (auto _ : state) {
    out = peer::gslFit(fitModel, spectrum, startValues.data());
    if (!out.converged) state.SkipWithError("no convergence");
  }
  state.counters["iterations"] = out.iterations;
  state.counters["chi2"] = out.chiSquare;
}

// The machine itself: the sextet's iteration in one thread, then in as many threads as there
// are processors, each on its own copy of the problem and sharing nothing. What they run
// together against one is the most any parallel series can gain on this machine.
struct SharedProblem {
  FitModel model;
  SpectrumData spectrum;
  Calibration calibration;
  StateFlags flags;
  FitResult result;
};

const SharedProblem& sharedSextet() {
  static const SharedProblem* const problem = [] {
    auto* p = new SharedProblem;
    float truth[kMaxParams] = {};
    fixture::Noise noise(99);
    fixture::makeSextet(p->model, 0.05f, 256.5f, false);
    fixture::sextetValues(truth, false);
    fixture::makeSpectrum(p->spectrum, p->model, truth, 512, &noise);
    p->result.freeCount = oracle::freeCount(p->model);
    for (int k = 0; k < p->result.freeCount; ++k)
      p->result.paramValues[k] = truth[k] * (1.0f + 0.004f * static_cast<float>(k % 3 - 1));
    computeLineTable(p->model, p->result);
    return p;
  }();
  return *problem;
}

void machineIteration(benchmark::State& state) {
  const SharedProblem& p = sharedSextet();
  const FitInputs in{p.spectrum, p.calibration, p.flags, p.model};
  const auto result = std::make_unique<FitResult>(p.result);
  const auto set = std::make_unique<PreparedChannels>();
  prepareChannels(in, makeChannelSet(p.spectrum.fitFirst, p.spectrum.fitLast, 1), *set);
  float delta[kMaxParams];
  for (auto _ : state) {
    if (solveNormalEquations(in, *result, *set, delta) != 0) state.SkipWithError("singular");
    benchmark::DoNotOptimize(chiSquarePass(in, result->lineTable, *set));
  }
}

const int kProcessors = static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));

BENCHMARK(machineIteration)->Name("machine/iteration")->Threads(1)->Threads(kProcessors)->UseRealTime()
    ->Unit(benchmark::kMicrosecond);
BENCHMARK(productIteration)->Name("iteration/product")->Arg(kSextet)->Arg(kLargest)->Unit(benchmark::kMicrosecond);
BENCHMARK(oracleIteration)->Name("iteration/oracle")->Arg(kSextet)->Arg(kLargest)->Unit(benchmark::kMicrosecond);
BENCHMARK(productFit)->Name("fit/product")->Arg(kSextet)->Arg(kLargest)->Unit(benchmark::kMicrosecond);
BENCHMARK(oracleFit)->Name("fit/oracle")->Arg(kSextet)->Arg(kLargest)->Unit(benchmark::kMicrosecond);
BENCHMARK(siteModelFit)->Name("fit/site model")->Arg(kSextet)->Unit(benchmark::kMicrosecond);
BENCHMARK(gslFit)->Name("fit/gsl")->Arg(kSextet)->Arg(kLargest)->Unit(benchmark::kMicrosecond);

// Keeps the time of every run for the table of ratios: the least of its repetitions, the
// time the machine's other work disturbed least, for the product, the oracle and the peers alike.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& run : runs) {
      if (run.error_occurred || run.run_type == Run::RT_Aggregate) continue;
      const double t = run.GetAdjustedRealTime();
      const auto [at, added] = times.emplace(run.benchmark_name(), t);
      if (!added) at->second = std::min(at->second, t);
    }
  }
  std::map<std::string, double> times;
};

}  // namespace
}  // namespace qfv

int main(int argc, char** argv) {
  if (argc > 1 && std::string(argv[1]) == "--checksum") {
    for (int problem : {0, 1}) {
      qfv::load(static_cast<qfv::Problem>(problem));
      const qfv::FitInputs in = qfv::workingFitInputs();
      float delta[qfv::kMaxParams];
      qfv::solveNormalEquations(in, qfv::fitResult, qfv::makeChannelSet(qfv::spectrum.fitFirst, qfv::spectrum.fitLast, 1), delta);
      uint64_t h = 1469598103934665603ull;
      for (float v : qfv::fitResult.normalMatrix) { uint32_t u; std::memcpy(&u, &v, 4); h = (h ^ u) * 1099511628211ull; }
      for (int k = 0; k < qfv::fitResult.freeCount; ++k) { uint32_t u; std::memcpy(&u, &delta[k], 4); h = (h ^ u) * 1099511628211ull; }
      std::copy(qfv::startValues.begin(), qfv::startValues.end(), qfv::fitResult.paramValues.begin()); qfv::fitResult.state.iterationCount = 0;
      qfv::runFit();
      for (float v : qfv::fitResult.paramValues) { uint32_t u; std::memcpy(&u, &v, 4); h = (h ^ u) * 1099511628211ull; }
      { float v = qfv::fitResult.state.chiSquare; uint32_t u; std::memcpy(&u, &v, 4); h = (h ^ u) * 1099511628211ull; }
      for (float v : qfv::fitResult.normalMatrix) { uint32_t u; std::memcpy(&u, &v, 4); h = (h ^ u) * 1099511628211ull; }
      std::printf("problem %d: %016llx iterations %d\n", problem, static_cast<unsigned long long>(h), (int)qfv::fitResult.state.iterationCount);
    }
    return 0;
  }
  // Five repetitions of each unless told otherwise; the table takes the least.
  std::vector<char*> arguments(argv, argv + argc);
  std::string repetitions = "--benchmark_repetitions=5";
  if (std::none_of(argv + 1, argv + argc, [](const char* a) { return std::string(a).rfind("--benchmark_repetitions", 0) == 0; }))
    arguments.insert(arguments.begin() + 1, repetitions.data());
  int count = static_cast<int>(arguments.size());
  arguments.push_back(nullptr);
  argv = arguments.data();
  argc = count;
  benchmark::Initialize(&argc, argv);
  qfv::RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  std::printf("\nleast time of the repetitions\n%-30s %-10s %14s %14s %10s %14s %10s\n", "problem", "measure", "product (us)", "oracle (us)",
              "speed-up", "GSL LM (us)", "vs GSL");
  for (int p : {qfv::kSextet, qfv::kLargest}) {
    for (const char* measure : {"iteration", "fit"}) {
      const std::string suffix = "/" + std::to_string(p);
      const auto product = reporter.times.find(std::string(measure) + "/product" + suffix);
      const auto oracle = reporter.times.find(std::string(measure) + "/oracle" + suffix);
      if (product == reporter.times.end() || oracle == reporter.times.end()) continue;
      std::printf("%-30s %-10s %14.1f %14.1f %9.1fx", qfv::kProblemNames[p], measure, product->second,
                  oracle->second, oracle->second / product->second);
      const auto gsl = reporter.times.find(std::string(measure) + "/gsl" + suffix);
      if (gsl != reporter.times.end())
        std::printf(" %14.1f %9.1fx", gsl->second, gsl->second / product->second);
      std::printf("\n");
    }
  }
  {
    const auto site = reporter.times.find("fit/site model/0");
    const auto product = reporter.times.find("fit/product/0");
    if (site != reporter.times.end() && product != reporter.times.end())
      std::printf("\nthe sextet as a site model (double): %.1f us, %.2fx the T-matrix fit (target: at most 1.5x)\n",
                  site->second, site->second / product->second);
  }
  // The series: what one more spectrum costs in a qfv fit series, against the peer's whole fit.
  auto find = [&](const std::string& prefix) -> double {
    for (const auto& [name, time] : reporter.times)
      if (name.rfind(prefix, 0) == 0) return time;
    return -1.0;
  };
  // A series benchmark's run of one spectrum and its longest run, with its length.
  struct SeriesRuns {
    double one = -1.0, all = -1.0;
    long spectra = 0;
    bool found() const { return one > 0.0 && all > 0.0 && spectra > 1; }
    double perSpectrumUs() const { return (all - one) / static_cast<double>(spectra - 1) * 1000.0; }
  };
  auto seriesRuns = [&](const std::string& prefix) {
    SeriesRuns runs;
    for (const auto& [name, time] : reporter.times) {
      if (name.rfind(prefix, 0) != 0) continue;
      const long count = std::stol(name.substr(prefix.size()));
      if (count == 1) runs.one = time;
      else if (count > runs.spectra) runs.spectra = count, runs.all = time;
    }
    return runs;
  };
  const SeriesRuns serial = seriesRuns("series/j:1/spectra:");
  const SeriesRuns parallel = seriesRuns("series/j:0/spectra:");
  const double gsl = find("fit/gsl/0");
  if (serial.found()) {
    const double perSpectrumUs = serial.perSpectrumUs();
    std::printf("\nseries of %ld sextets, -j 1: %.1f us a spectrum", serial.spectra, perSpectrumUs);
    if (gsl > 0.0) std::printf(" (GSL LM fit of one: %.0f us, %.2fx it)", gsl, gsl / perSpectrumUs);
    std::printf("\n");
    if (parallel.found() && parallel.spectra == serial.spectra) {
      // The rate as the -j 1 cost above is taken: a spectrum after the first; the whole runs'
      // ratio, which also counts what a series costs once (the T-matrix, the profile, the
      // names of the files), beside it.
      const long cores = std::max(1L, sysconf(_SC_NPROCESSORS_ONLN));
      const double rate = (serial.all - serial.one) / (parallel.all - parallel.one);
      std::printf("series of %ld sextets, -j 0: %.1f us a spectrum, %.2fx the -j 1 rate on %ld cores (%.2f a core); "
                  "whole runs %.2fx\n",
                  parallel.spectra, parallel.perSpectrumUs(), rate, cores, rate / static_cast<double>(cores),
                  serial.all / parallel.all);
    }
  }
  {
    // The hematite-like series: what a spectrum after the first costs, against GSL's fit of one.
    const SeriesRuns hematite = seriesRuns("hematite/series/j:1/spectra:");
    const double gslProductTest = find("hematite/gsl/product test:1");
    const double gslTolerances = find("hematite/gsl/product test:0");
    if (hematite.found()) {
      const double perSpectrumUs = hematite.perSpectrumUs();
      std::printf("\nseries of %ld hematite-like sextets, -j 1: %.1f us a spectrum\n", hematite.spectra, perSpectrumUs);
      if (gslProductTest > 0.0)
        std::printf("  GSL LM fit of one, ended by the product's test: %.0f us, %.2fx it (target: at least 20x)\n",
                    gslProductTest, gslProductTest / perSpectrumUs);
      if (gslTolerances > 0.0)
        std::printf("  GSL LM fit of one, ended by GSL's tolerances 1e-8: %.0f us, %.2fx it\n", gslTolerances,
                    gslTolerances / perSpectrumUs);
    }
  }
  const double alone = find("machine/iteration/real_time/threads:1");
  const double together =
      find("machine/iteration/real_time/threads:" + std::to_string(qfv::kProcessors));
  if (alone > 0.0 && together > 0.0 && qfv::kProcessors > 1) {
    // The threads' real time is a whole iteration of theirs: the time of one over their number.
    const double rate = alone / together;
    std::printf("the machine: the sextet's iteration in %d threads at once runs %.2fx one thread's rate (%.2f a core)\n",
                qfv::kProcessors, rate, rate / qfv::kProcessors);
  }
  benchmark::Shutdown();
  return 0;
}
