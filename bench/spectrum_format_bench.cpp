// Each reader of the formats beside the DOS two on the same 1024-channel double spectrum,
// detected by content as qfv fit reads it, beside "spectrum/ASCII 1024 channels" (the DOS
// reader alone) and the DOS ASCII file through the same detection.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "spectrum/formats/spectrum_import.h"
#include "tests/support/format_fixtures.h"
#include "tools/demo_spectra.h"

namespace qfv {
namespace {

std::vector<float> demoCounts() { return demo::doubleSpectrum(demo::kIronSextet, 1.0E6, 5001); }

std::vector<uint32_t> wholeCounts() {
  const std::vector<float> c = demoCounts();
  return std::vector<uint32_t>(c.begin(), c.end());
}

std::vector<double> velocities() {
  std::vector<double> v;
  for (int i = 0; i < 1024; ++i) v.push_back(-8.0 + 16.0 * i / 1023.0);
  return v;
}

void readDetected(benchmark::State& state, const std::string& bytes, SpectrumFormat expected) {
  int32_t count = 0;
  for (auto _ : state) {
    const DecodedSpectrum d = decodeAnySpectrum(0, bytes, SpectrumFormat::kUnknown);
    count = d.count;
    if (d.format != expected) {
      state.SkipWithError("the format was not detected");
      break;
    }
    benchmark::DoNotOptimize(d.counts.data());
    benchmark::ClobberMemory();
  }
  if (count != kMaxChannels) state.SkipWithError("the spectrum was not read whole");
  state.SetBytesProcessed(static_cast<int64_t>(bytes.size()) * state.iterations());
}

void registerAll() {
  struct Case {
    const char* name;
    std::string bytes;
    SpectrumFormat format;
  };
  const std::vector<uint32_t> c = wholeCounts();
  static const std::vector<Case> cases = {
      {"spectrum/detected asc 1024 channels", demo::asciiImage(Title("alpha-Fe foil"), demoCounts()), SpectrumFormat::kAsc},
      {"spectrum/detected counts 1024 channels", test::countsFile(c), SpectrumFormat::kCounts},
      {"spectrum/detected xy 1024 channels", test::columnsFile(velocities(), c), SpectrumFormat::kColumns},
      {"spectrum/detected ws5 1024 channels", test::wisselFile(c, "alpha-Fe foil"), SpectrumFormat::kWissel},
      {"spectrum/detected mpa 1024 channels", test::mpaFile(c), SpectrumFormat::kMpa},
      {"spectrum/detected chn 1024 channels", test::chnFile(c, "alpha-Fe foil"), SpectrumFormat::kChn},
      {"spectrum/detected mcs 1024 channels", test::mcsFile(c, "alpha-Fe foil"), SpectrumFormat::kMcs},
  };
  for (const Case& k : cases)
    benchmark::RegisterBenchmark(k.name, [&k](benchmark::State& s) { readDetected(s, k.bytes, k.format); })
        ->Unit(benchmark::kMicrosecond);
}

const int kRegistered = (registerAll(), 0);

}  // namespace
}  // namespace qfv
