// qfv fit on a series: 10 000 noisy copies of the demo iron sextet (double spectra, folded and
// calibrated on the way), fitted one at a time and on every core, and the first copy alone;
// spectra per second, the speed-up of the parallel run, and (in the table after the runs) the
// cost a spectrum adds to a series, one at a time and on every core.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "app/fit_command.h"
#include "bench/series_files.h"
#include "dialogs/working_forms.h"
#include "tools/demo_spectra.h"

namespace qfv {
namespace {

constexpr int kSeriesLength = 10000;

struct Series {
  std::string dir;
  std::vector<std::string> args;
};

// Removes the series folder at exit. A separate object, built before the series: an exit handler
// registered inside the series' own initialisation would run after the series is destroyed.
struct FolderRemover {
  std::string dir;
  ~FolderRemover() {
    if (dir.empty()) return;
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
  }
};
FolderRemover remover;

const Series& series() {
  static Series s = [] {
    Series made;
    char pattern[] = "/tmp/qfv-series-XXXXXX";
    if (::mkdtemp(pattern) == nullptr) {
      std::perror("series folder");
      std::exit(1);
    }
    made.dir = pattern;
    remover.dir = made.dir;
    bench::writeFile(made.dir + "/QFV.PIF", bench::profileText());
    bench::writeFile(made.dir + "/start.txt", "2.0E6\n4.0E4\n0\n33\n0\n0.25\n");
    made.args = {"--tmatrix", QFV_SOURCE_DIR "/examples/demo/TM/FESEXT.TM", "--start", made.dir + "/start.txt",
                 "--profile", made.dir + "/QFV.PIF", "--fold", "auto", "--calibrate", "linear:0.03125,256.5"};
    const Title title("alpha-Fe foil, series copy");
    for (int i = 1; i <= kSeriesLength; ++i) {
      char name[32];
      std::snprintf(name, sizeof name, "/FE%03d.ASC", i);
      bench::writeFile(made.dir + name, demo::asciiImage(title, demo::doubleSpectrum(demo::kIronSextet, 1.0E6, 5000 + i)));
      made.args.push_back(made.dir + name);
    }
    return made;
  }();
  return s;
}

double oneAtATimeSeconds = 0.0;

// range(0): fits at once, 0 for one a core; range(1): spectra, from the start of the series.
void fitSeries(benchmark::State& state) {
  const Series& s = series();
  const long cores = std::max(1L, sysconf(_SC_NPROCESSORS_ONLN));
  const long jobs = state.range(0) == 0 ? cores : state.range(0);
  const long spectra = state.range(1);
  std::vector<std::string> args(s.args.begin(), s.args.end() - (kSeriesLength - spectra));
  args.insert(args.begin(), {"-j", std::to_string(jobs)});
  std::FILE* sink = std::fopen("/dev/null", "w");
  double seconds = 0.0;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    const int status = runFitCommand(args, sink, sink);
    seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (status != 0) state.SkipWithError("a fit of the series did not converge");
  }
  std::fclose(sink);
  seconds /= static_cast<double>(state.iterations());
  state.counters["jobs"] = static_cast<double>(jobs);
  state.counters["spectra/s"] = benchmark::Counter(static_cast<double>(spectra) * state.iterations(),
                                                   benchmark::Counter::kIsRate);
  if (spectra < kSeriesLength) return;
  if (jobs == 1) oneAtATimeSeconds = seconds;
  else if (oneAtATimeSeconds > 0.0) state.counters["speed-up"] = oneAtATimeSeconds / seconds;
}

// Real time: the fits may run in worker processes, not on this process's clock.
BENCHMARK(fitSeries)
    ->Name("series")
    ->ArgNames({"j", "spectra"})
    ->Args({1, 1})
    ->Args({1, kSeriesLength})
    ->Args({0, 1})
    ->Args({0, kSeriesLength})
    ->Iterations(3)
    ->Repetitions(1)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace qfv
