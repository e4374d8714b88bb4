// Golden pictures: the demo doublet with its fitted curve as the plot view prints it, one
// picture per adapter. UPDATE_GOLDEN=1 writes the pictures anew (look at them before they
// are committed).
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "app/commands.h"
#include "dialogs/working_forms.h"
#include "state/state.h"
#include "dialogs/fit_dialog.h"
#include "fit/fit_driver.h"
#include "platform/clock.h"
#include "platform/png_writer.h"
#include "spectrum/spectrum_reader.h"
#include "tests/support/session.h"
#include "tests/support/workspace.h"

namespace qfv {
namespace {

std::string readBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// The demo doublet, and the doublet model in channel units fitted to it: base line,
// amplitude, centre, splitting and width, the two lines at centre -/+ half the splitting.
void fitDemoDoublet() {
  const std::string bytes = readBytes(std::string(QFV_SOURCE_DIR) + "/examples/demo/SPECTRA/DOUBLET.ASC");
  ChannelCounts counts{};
  int32_t count = 0;
  ASSERT_EQ(decodeSpectrumBytes(bytes, spectrum.title, counts, count), kReadAscii);
  spectrum.counts = counts;
  spectrum.channelCount = count;
  spectrum.fileName = "DOUBLET.ASC";
  // The fit leaves out five channels at each end.
  spectrum.fitFirst = 6;
  spectrum.fitLast = count - 5;
  flags.hasSpectrum = true;

  FitModel& m = fitModel;
  // Reset so that nothing of the previous adapter's pass remains. The counts below give 1 + 1 + 2
  // + 1 = 5 parameters, and the names, the start values and freeCount all rely on that number and
  // order.
  m = FitModel{};
  m.hasBaseLine = 1;
  m.baseLineCoef = 1.0f;
  m.ampParamCount = 1;
  m.posParamCount = 2;
  m.widthParamCount = 1;
  m.lineCount = 2;
  for (int i = 1; i <= 2; ++i) {
    m.amplitudeMatrix[FitModel::at(i, 1)] = 1.0f;
    m.positionMatrix[FitModel::at(i, 1)] = 1.0f;
    // Line positions are sums over the position parameters: a centre of 250 with a splitting of 40
    // puts the lines at 230 and 270.
    m.positionMatrix[FitModel::at(i, 2)] = i == 1 ? -0.5f : 0.5f;
    m.widthMatrix[FitModel::at(i, 1)] = 1.0f;
  }
  const char* names[5] = {"BASE LINE", "AMPLITUDE", "CENTRE", "SPLITTING", "WIDTH"};
  for (int k = 0; k < 5; ++k) m.paramNames[static_cast<size_t>(k)] = names[k];

  // Start values read off the data: the deepest channel of each half.
  const auto* c = spectrum.counts.data();
  const int half = count / 2;
  // The pointer difference counts from 0 and channels from 1, hence the + 1. Among equal counts
  // the first channel is taken.
  const int left = static_cast<int>(std::min_element(c, c + half) - c) + 1;
  const int right = static_cast<int>(std::min_element(c + half, c + count) - c) + 1;
  float base = 0.0f;
  for (int i = 0; i < 20; ++i) base += c[i] / 20.0f;
  // Centre and splitting start the two lines exactly on the channels found, since centre -
  // splitting / 2 = left and centre + splitting / 2 = right. The amplitude is the depth of the
  // left dip below the mean of the first 20 channels.
  const float start[5] = {base, base - c[left - 1], 0.5f * static_cast<float>(left + right),
                          static_cast<float>(right - left), 12.0f};
  std::copy_n(start, 5, fitResult.paramValues.begin());
  fitResult.freeCount = 5;
  fitResult.state.iterationCount = 0;
  flags.hasTmatrix = flags.hasParameters = flags.fitDone = true;
  profile.option(1) = 0;
  profile.option(11) = 0;
  profile.option(12) = 0;
  profile.option(13) = 1;
  profile.option(14) = 1;
  profile.option(15) = 1;
  // The pause is a global, so it is put back after the fit for whatever runs later in the same
  // process.
  const auto pause = fitEndPause;
  fitEndPause = std::chrono::milliseconds(0);
  runFit();
  fitEndPause = pause;
  ASSERT_TRUE(fitResult.state.converged);
  computeModelCurve();
}

TEST(PlotGolden, DemoDoubletWithItsFittedCurveOnEachAdapter) {
  struct Case {
    int adapter;
    int colours;
    const char* name;
  };
  const Case cases[] = {{0, 1, "doublet_cga.png"}, {1, 0, "doublet_ega.png"}, {2, 14, "doublet_olivetti.png"},
                        {3, 0, "doublet_hercules.png"}};
  // Only the presence of the variable counts: UPDATE_GOLDEN=0 rewrites the pictures too.
  const bool update = std::getenv("UPDATE_GOLDEN") != nullptr;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    test::Workspace w;
    test::Session s("*<ESC>");
    // A fixed time keeps the clock from making one run's picture differ from the next; the nullopt
    // after the plot view ends it.
    setFixedClock(ClockReading{2024, 3, 7, 14, 5, 9, 0});
    fitDemoDoublet();
    profile.option(16) = 0;
    profile.option(19) = c.adapter;
    profile.option(20) = c.colours;
    plotState.showVelocityScale = plotState.showCountScale = plotState.drawFrame = 1;
    plotState.frameLeft = 0;
    int32_t changed = 0;
    runPlotView(changed);
    setFixedClock(std::nullopt);
    RgbImage actual;
    ASSERT_TRUE(readPng(w.path("SCREEN01.PNG"), actual));
    const std::string golden = std::string(QFV_SOURCE_DIR) + "/tests/data/golden/" + c.name;
    if (update) {
      ASSERT_TRUE(writePng(golden, actual));
      continue;
    }
    RgbImage expected;
    ASSERT_TRUE(readPng(golden, expected)) << "missing golden " << golden << " (UPDATE_GOLDEN=1 makes it)";
    EXPECT_EQ(actual.width, expected.width);
    EXPECT_EQ(actual.height, expected.height);
    // The pixels must match exactly, without tolerance. On a difference the picture is kept in the
    // build directory and the loop goes on, so one run reports each adapter that differs.
    if (actual.rgb != expected.rgb) {
      const std::string out = std::string(QFV_BINARY_DIR) + "/" + c.name;
      writePng(out, actual);
      ADD_FAILURE() << "picture differs from " << golden << "; this run's picture: " << out;
    }
  }
}

}  // namespace
}  // namespace qfv
