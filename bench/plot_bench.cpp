// A full redraw of the plot: mode set (which clears the picture) and drawPlot of a
// 1024-channel spectrum with its fitted curve, on each adapter.
#include <benchmark/benchmark.h>

#include <cmath>

#include "console/bios.h"
#include "dialogs/working_forms.h"
#include "state/state.h"
#include "display/adapter.h"
#include "display/plot.h"
#include "fit/line_table.h"
#include "platform/pc.h"

namespace qfv {
namespace {

// A sextet of Lorentzian dips on a base line of 1.0E6 counts, as counts and as the model.
void sextetSpectrum() {
  initWorkingState();
  resetPc(nullptr);
  const float positions[6] = {180.0f, 300.0f, 420.0f, 600.0f, 720.0f, 840.0f};
  const float depths[6] = {30000.0f, 20000.0f, 10000.0f, 10000.0f, 20000.0f, 30000.0f};
  fitModel = FitModel{};
  fitModel.lineCount = 6;
  fitResult.lineTable.fill(0.0f);
  fitResult.lineTable[kBaseLineSlot] = 1.0e6f;
  for (int i = 1; i <= 6; ++i) {
    fitResult.lineTable[static_cast<size_t>(lineSlot(i))] = -depths[i - 1];
    fitResult.lineTable[static_cast<size_t>(lineSlot(i) + 1)] = positions[i - 1];
    fitResult.lineTable[static_cast<size_t>(lineSlot(i) + 2)] = 12.0f;
  }
  spectrum.channelCount = 1024;
  for (int n = 1; n <= 1024; ++n) {
    float v = 1.0e6f;
    for (int i = 0; i < 6; ++i) {
      const float d = (static_cast<float>(n) - positions[i]) / 6.0f;
      v -= depths[i] / (1.0f + d * d);
    }
    spectrum.counts[static_cast<size_t>(n - 1)] = v + 300.0f * std::sin(static_cast<float>(n) * 12.9898f);
  }
  flags.hasSpectrum = flags.hasParameters = true;
  PlotState& p = plotState;
  p.showVelocityScale = p.showCountScale = p.drawFrame = 1;
  p.frameLeft = 0;
  p.firstChannel = 1;
  p.lastChannel = 1024;
}

void fullRedraw(benchmark::State& state) {
  sextetSpectrum();
  const int adapter = static_cast<int>(state.range(0));
  profile.option(19) = adapter;
  profile.option(20) = adapter == 1 ? 0x5931F : 1;
  const int mode = plotScreenMode(adapter);
  for (auto _ : state) {
    setVideoMode(mode, profile.option(20));
    plotState.autoScale = 1;
    redrawPlot(workingSession);
    benchmark::DoNotOptimize(plotState.innerLeft);
  }
}

}  // namespace
}  // namespace qfv

BENCHMARK(qfv::fullRedraw)->DenseRange(0, 3)->ArgName("adapter")->Unit(benchmark::kMillisecond);
