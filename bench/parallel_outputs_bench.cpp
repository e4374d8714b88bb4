// qfv fit where a spectrum's work is more than its fit: figures (SVG and PNG) of 100 spectra
// and a 60-bin field distribution over 60 spectra, one at a time and on every core; and a
// series of 100 000 small spectra on tmpfs with and without its table and document, in a
// child process each, for its peak memory and its rate.
#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "app/fit_command.h"
#include "bench/series_files.h"
#include "dialogs/working_forms.h"
#include "tools/demo_spectra.h"

namespace qfv {
namespace {

namespace fs = std::filesystem;

using bench::profileText;
using bench::writeFile;

// A folder removed at exit, under base (the small spectra go to tmpfs).
struct Folder {
  std::string dir;
  explicit Folder(const char* base) {
    std::string pattern = std::string(base) + "/qfv-bench-XXXXXX";
    if (::mkdtemp(pattern.data()) == nullptr) {
      std::perror("bench folder");
      std::exit(1);
    }
    dir = pattern;
  }
  ~Folder() {
    std::error_code ec;
    fs::remove_all(dir, ec);
  }
};

struct Timed {
  double seconds = 0.0;
  int status = 0;
};

Timed timedRun(const std::vector<std::string>& args) {
  std::FILE* sink = std::fopen("/dev/null", "w");
  const auto start = std::chrono::steady_clock::now();
  Timed t;
  t.status = runFitCommand(args, sink, sink);
  t.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  std::fclose(sink);
  return t;
}

// The iron sextet series with figures, or the field distribution of the demo's model.
struct Series {
  Folder folder{"/tmp"};
  std::vector<std::string> common;
  std::vector<std::string> spectra;
};

const Series& figureSeries() {
  static const Series s = [] {
    Series made;
    const std::string& d = made.folder.dir;
    writeFile(d + "/QFV.PIF", profileText());
    writeFile(d + "/start.txt", "2.0E6\n4.0E4\n0\n33\n0\n0.25\n");
    made.common = {"--tmatrix", QFV_SOURCE_DIR "/examples/demo/TM/FESEXT.TM", "--start", d + "/start.txt", "--profile",
                   d + "/QFV.PIF", "--fold", "auto", "--calibrate", "linear:0.03125,256.5", "--plot", d + "/figures",
                   "--plot-format", "svg,png"};
    for (int i = 1; i <= 100; ++i) {
      const std::string name = d + "/FE" + std::to_string(i) + ".ASC";
      writeFile(name, demo::asciiImage(Title("iron"), demo::doubleSpectrum(demo::kIronSextet, 1.0E6, 7000 + i)));
      made.spectra.push_back(name);
    }
    return made;
  }();
  return s;
}

const Series& distributionSeries() {
  static const Series s = [] {
    Series made;
    const std::string& d = made.folder.dir;
    writeFile(d + "/QFV.PIF", profileText());
    made.common = {"--model", QFV_SOURCE_DIR "/examples/demo/MODELS/DISTRIB.toml", "--profile", d + "/QFV.PIF",
                   "--fold", "auto", "--calibrate", "linear:0.03125,256.5"};
    for (int i = 1; i <= 60; ++i) {
      const std::string name = d + "/FE" + std::to_string(i) + ".ASC";
      writeFile(name, demo::asciiImage(Title("iron"), demo::doubleSpectrum(demo::kIronSextet, 1.0E6, 8000 + i)));
      made.spectra.push_back(name);
    }
    return made;
  }();
  return s;
}

std::map<std::string, double> oneAtATime;  // seconds of the -j 1 run, by series

// range(0): fits at once, 0 for one a core.
void scaling(benchmark::State& state, const Series& (*series)(), const char* name) {
  const Series& s = series();
  const long cores = std::max(1L, sysconf(_SC_NPROCESSORS_ONLN));
  const long jobs = state.range(0) == 0 ? cores : state.range(0);
  std::vector<std::string> args = s.common;
  args.insert(args.begin(), {"-j", std::to_string(jobs)});
  args.insert(args.end(), s.spectra.begin(), s.spectra.end());
  double seconds = 0.0;
  for (auto _ : state) {
    const Timed t = timedRun(args);
    seconds += t.seconds;
    if (t.status > 1) state.SkipWithError("a spectrum of the series failed");
  }
  seconds /= static_cast<double>(state.iterations());
  state.counters["jobs"] = static_cast<double>(jobs);
  state.counters["spectra/s"] = static_cast<double>(s.spectra.size()) / seconds;
  if (jobs == 1) oneAtATime[name] = seconds;
  else if (oneAtATime.count(name)) state.counters["speed-up"] = oneAtATime[name] / seconds;
}

void figures(benchmark::State& state) { scaling(state, figureSeries, "figures"); }
void distributions(benchmark::State& state) { scaling(state, distributionSeries, "distributions"); }

BENCHMARK(figures)->Name("plot svg+png, 100 spectra")->ArgName("j")->Arg(1)->Arg(0)->Iterations(2)->Repetitions(1)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(distributions)->Name("model 60-bin distribution, 60 spectra")->ArgName("j")->Arg(1)->Arg(0)->Iterations(2)->Repetitions(1)->UseRealTime()->Unit(benchmark::kMillisecond);

constexpr int kSmallSpectra = 100000;

// 100 000 folded 512-channel doublets on tmpfs, named in a list.
struct SmallSeries {
  Folder folder{fs::is_directory("/dev/shm") ? "/dev/shm" : "/tmp"};
  std::vector<std::string> common;
};

const SmallSeries& smallSeries() {
  static const SmallSeries s = [] {
    SmallSeries made;
    const std::string& d = made.folder.dir;
    writeFile(d + "/QFV.PIF", profileText());
    writeFile(d + "/start.txt", "1.0E6\n8.0E4\n0.35\n0.8\n0.3\n");
    std::string list;
    // A few distinct spectra, each written many times: the files are what is measured here.
    std::vector<std::string> images;
    for (int k = 0; k < 16; ++k)
      images.push_back(demo::asciiImage(Title("doublet"), demo::foldedSpectrum(demo::kDoublet, 1.0E6, 9000 + k)));
    for (int i = 0; i < kSmallSpectra; ++i) {
      const std::string name = d + "/D" + std::to_string(i) + ".ASC";
      writeFile(name, images[static_cast<size_t>(i) % images.size()]);
      list += name + "\n";
    }
    writeFile(d + "/list.txt", list);
    made.common = {"fit", "--tmatrix", QFV_SOURCE_DIR "/examples/demo/TM/DOUBLET.TM", "--start", d + "/start.txt",
                   "--profile", d + "/QFV.PIF", "--calibrate", "linear:0.03125,256.5", "-j", "0",
                   "--files-from", d + "/list.txt"};
    made.common.erase(made.common.begin());  // runFitCommand takes the arguments after "fit"
    return made;
  }();
  return s;
}

double withoutFilesSeconds = 0.0;

// range(0): 1 with --csv and --json. The series runs in a child process, whose peak resident
// memory the system reports when it ends.
void smallSpectra(benchmark::State& state) {
  const SmallSeries& s = smallSeries();
  std::vector<std::string> args = s.common;
  if (state.range(0)) args.insert(args.end(), {"--csv", s.folder.dir + "/fit.csv", "--json", s.folder.dir + "/fit.json"});
  double seconds = 0.0, peakMb = 0.0;
  for (auto _ : state) {
    // The files of the run before are not this run's to remove.
    std::error_code ec;
    fs::remove(s.folder.dir + "/fit.csv", ec);
    fs::remove(s.folder.dir + "/fit.json", ec);
    const auto start = std::chrono::steady_clock::now();
    const pid_t pid = ::fork();
    if (pid == 0) {
      std::FILE* sink = std::fopen("/dev/null", "w");
      const int status = runFitCommand(args, sink, sink);
      std::fflush(sink);
      ::_exit(status);
    }
    int status = 0;
    rusage usage{};
    ::wait4(pid, &status, 0, &usage);
    seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    peakMb = std::max(peakMb, static_cast<double>(usage.ru_maxrss) / 1024.0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) > 1) state.SkipWithError("the series failed");
  }
  seconds /= static_cast<double>(state.iterations());
  state.counters["peak MB"] = peakMb;
  state.counters["spectra/s"] = kSmallSpectra / seconds;
  if (!state.range(0)) withoutFilesSeconds = seconds;
  else if (withoutFilesSeconds > 0.0) state.counters["rate vs no files"] = withoutFilesSeconds / seconds;
}

BENCHMARK(smallSpectra)
    ->Name("100000 small spectra, -j 0, tmpfs")
    ->ArgName("csv+json")
    ->Arg(0)
    ->Arg(1)
    ->Iterations(1)
    ->Repetitions(1)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace qfv
