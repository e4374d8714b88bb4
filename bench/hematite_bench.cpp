// qfv fit on a series of hematite-like sextets: 512 folded channels of 0.04 mm/s, 51.5 T,
// isomer shift 0.37 mm/s, quadrupole shift -0.10 mm/s, base line 10^6, each with its own noise,
// written to files on tmpfs and fitted one at a time from start values 0.07 mm/s and 0.3 T off
// the truth; beside it, GSL's Levenberg-Marquardt fit of the first spectrum through the very
// model and channels the series fitted it with. The table after the runs gives the ratio.
#include <benchmark/benchmark.h>

#include <array>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "app/fit_command.h"
#include "bench/gsl_peer.h"
#include "bench/series_files.h"
#include "fit/fit_operations.h"
#include "io/unit.h"
#include "job/spectrum_job.h"
#include "tools/demo_spectra.h"

namespace qfv {
namespace {

constexpr int kHematiteSpectra = 3000;
constexpr double kMmPerChannel = 0.04;
constexpr double kCentreChannel = 256.5;
constexpr int kChannels = 512;
constexpr double kField = 51.5, kShift = 0.37, kQuadrupole = -0.10, kBase = 1.0E6;
constexpr double kWidth = 0.28;  // mm/s
// The outer lines 6 % deep, 3:2:1:1:2:3; the amplitude of the demo T-matrix is a third of it.
constexpr double kOuterDepth = 0.06;
// The demo T-matrix's line positions per tesla and per unit of quadrupole shift.
constexpr std::array<double, 6> kPerTesla = {-0.16146968, -0.09343939, -0.02540909, 0.02540909, 0.09343939, 0.16146968};
constexpr std::array<double, 6> kQuadrupoleSign = {1.0, -1.0, -1.0, -1.0, -1.0, 1.0};
constexpr std::array<double, 6> kRelativeDepth = {3.0, 2.0, 1.0, 1.0, 2.0, 3.0};
// Base line, amplitude, isomer shift, field, quadrupole shift, width: the two off the truth.
const std::vector<std::string> kStart = {"1.0E6", "2.0E4", "0.44", "51.8", "-0.10", "0.28"};

std::vector<float> hematiteSpectrum(uint64_t seed) {
  std::vector<demo::Line> lines;
  for (size_t i = 0; i < 6; ++i)
    lines.push_back({kShift + kPerTesla[i] * kField + kQuadrupoleSign[i] * kQuadrupole,
                     kOuterDepth * kRelativeDepth[i] / 3.0, kWidth});
  demo::Random random(seed);
  std::vector<float> counts(kChannels);
  for (int j = 1; j <= kChannels; ++j)
    counts[static_cast<size_t>(j - 1)] =
        static_cast<float>(random.poisson(kBase * demo::transmission((j - kCentreChannel) * kMmPerChannel, lines)));
  return counts;
}

struct HematiteSeries {
  std::unique_ptr<bench::SeriesFolder> folder;
  std::vector<std::string> args;  // qfv fit's arguments before the spectra
  std::vector<std::string> files;
  std::string profile, start;
};

// On tmpfs where there is one, so the series measures the fits and not the disk.
const HematiteSeries& hematiteSeries() {
  static const HematiteSeries s = [] {
    HematiteSeries made;
    std::error_code ec;
    const bool shm = std::filesystem::is_directory("/dev/shm", ec);
    made.folder = std::make_unique<bench::SeriesFolder>(std::string(shm ? "/dev/shm" : "/tmp") + "/qfv-hematite-XXXXXX");
    const std::string& dir = made.folder->path();
    made.profile = dir + "/QFV.PIF";
    made.start = dir + "/start.txt";
    bench::writeFile(made.profile, bench::profileText());
    std::string start;
    for (const std::string& v : kStart) start += v + "\n";
    bench::writeFile(made.start, start);
    made.args = {"-j", "1", "--tmatrix", QFV_SOURCE_DIR "/examples/demo/TM/FESEXT.TM", "--start", made.start,
                 "--profile", made.profile, "--folded", "--calibrate", "linear:0.04,256.5"};
    const Title title("hematite-like sextet, series copy");
    for (int i = 1; i <= kHematiteSpectra; ++i) {
      char name[32];
      std::snprintf(name, sizeof name, "/HEM%04d.ASC", i);
      made.files.push_back(dir + name);
      bench::writeFile(made.files.back(), demo::asciiImage(title, hematiteSpectrum(7000 + static_cast<uint64_t>(i))));
    }
    return made;
  }();
  return s;
}

// range(0): spectra from the start of the series.
void hematiteSeriesFit(benchmark::State& state) {
  const HematiteSeries& s = hematiteSeries();
  std::vector<std::string> args = s.args;
  args.insert(args.end(), s.files.begin(), s.files.begin() + state.range(0));
  std::FILE* sink = std::fopen("/dev/null", "w");
  for (auto _ : state)
    if (runFitCommand(args, sink, sink) != 0) state.SkipWithError("a fit of the series did not converge");
  std::fclose(sink);
  state.counters["spectra/s"] =
      benchmark::Counter(static_cast<double>(state.range(0)) * state.iterations(), benchmark::Counter::kIsRate);
}

// The first spectrum's job as qfv fit runs it, for the peer: the session then holds the
// spectrum, its fitted channels and the model in channels exactly as the series fitted them.
struct PeerProblem {
  Session session;
  std::vector<float> start;
  double productChiSquare = 0.0;
  int productIterations = 0;
};

const PeerProblem& peerProblem() {
  static const PeerProblem* const problem = [] {
    const HematiteSeries& s = hematiteSeries();
    auto* p = new PeerProblem;
    batch::FitSettings settings;
    settings.tmatrix = "FESEXT.TM";
    settings.profile = s.profile;
    settings.declaredFolded = true;
    settings.calibration = batch::CalibrationKind::kLinear;
    settings.calibrationValue = "0.04";
    settings.calibrationCentre = "256.5";
    std::string text;
    io::readWholeFile(QFV_SOURCE_DIR "/examples/demo/TM/FESEXT.TM", text);
    auto tmatrix = std::make_shared<const ParsedTmatrix>(parseTmatrix(text, "FESEXT.TM"));
    const batch::SeriesInputs inputs = batch::prepareSeries(settings, tmatrix);
    batch::SpectrumRequest request;
    request.path = s.files.front();
    request.start = kStart;
    ConvertedModel asRead;
    const batch::SpectrumOutcome o = batch::runSpectrumJob(p->session, asRead, settings, inputs, request);
    p->productChiSquare = o.chiSquare;
    p->productIterations = o.iterations;
    for (const std::string& v : kStart) p->start.push_back(std::stof(v));
    return p;
  }();
  return *problem;
}

// range(0) 1: the fit ends by the product's own test; 0: by GSL's tolerances, as fit/gsl.
void hematiteGsl(benchmark::State& state) {
  const PeerProblem& p = peerProblem();
  peer::GslOutcome out;
  for (auto _ : state) {
    out = state.range(0) == 1 ? peer::gslFitWithProductTest(p.session.fitModel, p.session.spectrum, p.start.data())
                              : peer::gslFit(p.session.fitModel, p.session.spectrum, p.start.data());
    if (!out.converged) state.SkipWithError("no convergence");
  }
  state.counters["iterations"] = out.iterations;
  state.counters["chi2"] = out.chiSquare;
  state.counters["product_chi2"] = p.productChiSquare;
  state.counters["product_iterations"] = p.productIterations;
}

// Real time: the series reads and writes files.
BENCHMARK(hematiteSeriesFit)
    ->Name("hematite/series/j:1")
    ->ArgName("spectra")
    ->Arg(1)
    ->Arg(kHematiteSpectra)
    ->Iterations(3)
    ->Repetitions(1)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(hematiteGsl)->Name("hematite/gsl")->ArgName("product test")->Arg(1)->Arg(0)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace qfv
