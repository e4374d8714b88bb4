// qfv fit on a series: 100 noisy copies of the demo iron sextet (double spectra, folded and
// calibrated on the way), fitted one at a time and on every core; spectra per second and the
// speed-up of the parallel run.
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
#include "tools/demo_spectra.h"

namespace qfv {
namespace {

constexpr int kSeriesLength = 100;

struct Series {
  std::string dir;
  std::vector<std::string> args;
};

void writeFile(const std::string& path, const std::string& text) { std::ofstream(path, std::ios::binary) << text; }

// The demo profile's options, without the stop question.
std::string profileText() {
  const int values[21] = {0, 0, 0, 0, 0, 1, 195, 91200, 580013, 1, 0, 0, 0, 1, 0, 1, -8, 0, 0, 0, 14};
  std::string text;
  char line[32];
  for (int n = 1; n <= 20; ++n) {
    std::snprintf(line, sizeof line, "%7d\r\n", values[n]);
    text += line;
  }
  for (const char* s : {"C:\\SPECTRA", "C:\\TM", "EPIF"}) text += std::string(s) + std::string(64 - std::strlen(s), ' ') + "\r\n";
  return text;
}

const Series& series() {
  static Series s = [] {
    Series made;
    char pattern[] = "/tmp/qfv-series-XXXXXX";
    made.dir = ::mkdtemp(pattern) ? pattern : "/tmp";
    writeFile(made.dir + "/QFV.PIF", profileText());
    writeFile(made.dir + "/start.txt", "2.0E6\n4.0E4\n0\n33\n0\n0.25\n");
    made.args = {"--tmatrix", QFV_SOURCE_DIR "/examples/demo/TM/FESEXT.TM", "--start", made.dir + "/start.txt",
                 "--profile", made.dir + "/QFV.PIF", "--fold", "auto", "--calibrate", "linear:0.03125,256.5"};
    const Title title("alpha-Fe foil, series copy");
    for (int i = 1; i <= kSeriesLength; ++i) {
      char name[32];
      std::snprintf(name, sizeof name, "/FE%03d.ASC", i);
      writeFile(made.dir + name, demo::asciiImage(title, demo::doubleSpectrum(demo::kIronSextet, 1.0E6, 5000 + i)));
      made.args.push_back(made.dir + name);
    }
    std::atexit([] {
      std::error_code ec;
      std::filesystem::remove_all(series().dir, ec);
    });
    return made;
  }();
  return s;
}

double oneAtATimeSeconds = 0.0;

// range(0): fits at once, 0 for one a core.
void fitSeries(benchmark::State& state) {
  const Series& s = series();
  const long cores = std::max(1L, sysconf(_SC_NPROCESSORS_ONLN));
  const long jobs = state.range(0) == 0 ? cores : state.range(0);
  std::vector<std::string> args = s.args;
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
  state.counters["spectra/s"] = benchmark::Counter(static_cast<double>(kSeriesLength) * state.iterations(),
                                                   benchmark::Counter::kIsRate);
  if (jobs == 1) oneAtATimeSeconds = seconds;
  else if (oneAtATimeSeconds > 0.0) state.counters["speed-up"] = oneAtATimeSeconds / seconds;
}

// Real time: the fits run in worker processes, not on this process's clock.
BENCHMARK(fitSeries)->Name("series/100 spectra")->Arg(1)->Arg(0)->Iterations(2)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace qfv
