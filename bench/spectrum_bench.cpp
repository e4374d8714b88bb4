// Reading a spectrum's bytes: the ASCII form of a 1024-channel double spectrum, as each
// spectrum of a series is read.
#include <benchmark/benchmark.h>

#include <string>

#include "spectrum/spectrum_reader.h"
#include "tools/demo_spectra.h"

namespace qfv {
namespace {

void decodeAsciiSpectrum(benchmark::State& state) {
  const std::string bytes = demo::asciiImage(Title("alpha-Fe foil"), demo::doubleSpectrum(demo::kIronSextet, 1.0E6, 5001));
  Title title;
  ChannelCounts counts{};
  int32_t count = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(decodeSpectrumBytes(bytes, title, counts, count));
    benchmark::ClobberMemory();
  }
  if (count != kMaxChannels) state.SkipWithError("the spectrum was not read whole");
  state.SetBytesProcessed(static_cast<int64_t>(bytes.size()) * state.iterations());
}
BENCHMARK(decodeAsciiSpectrum)->Name("spectrum/ASCII 1024 channels")->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace qfv
