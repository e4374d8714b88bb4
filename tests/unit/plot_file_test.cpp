/*
 * Checks the figure of a fit from the working state down to the SVG and PNG files. The fixture
 * fills the working spectrum, model and fit result with a synthetic sextet, and the tests compare
 * what figureFromWorkingState returns with values recomputed from the same globals. Calibration
 * and the divided flag must be set before the figure is built, since it is made from those globals
 * at that moment. The file tests hand the figure to writeFigureFiles, while the tick test needs no
 * working state.
 */
#include "display/plot_file.h"
#include "dialogs/working_forms.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <vector>

#include "fit/line_table.h"
#include "fit/model_curve.h"
#include "tests/support/png_file.h"
#include "tests/support/fit_fixtures.h"
#include "tests/support/workspace.h"

namespace qfv {
namespace {

constexpr float kMmPerChannel = 0.05f;
// The middle of channels 1 to 512, so the velocity axis is symmetric: channel 6 lies at (6 -
// 256.5) * 0.05 = -12.525 mm/s, channel 507 at +12.525.
constexpr float kCentre = 256.5f;

// The sextet fixture on 512 channels with noise, its true values as the fitted ones.
class FigureTest : public ::testing::Test {
 protected:
  void SetUp() override {
    initWorkingState();
    fixture::makeSextet(fitModel, kMmPerChannel, kCentre, false);
    fixture::sextetValues(truth_, false);
    fixture::Noise noise(5);
    fixture::makeSpectrum(spectrum, fitModel, truth_, 512, &noise);
    fitResult.freeCount = 6;
    std::copy(truth_, truth_ + 6, fitResult.paramValues.begin());
    // Set by hand, as no fit is run; the label test expects the reduced value 1.0125 rounded to
    // 1.013.
    fitResult.state.chiSquare = 512.25f;
    fitResult.state.chiSquareReduced = 1.0125f;
    spectrum.fileName = "IRON.ASC";
    spectrum.title = "Iron foil";
  }
  void calibrate() {
    flags.calibrated = true;
    flags.linearScale = true;
    calibration.calFactor = kMmPerChannel;
    calibration.calCentre = kCentre;
  }
  float model(int n) {
    LineTable table{};
    computeLineTable(fitModel, fitResult.paramValues.data(), table);
    return evaluateModel(fitModel, table, false, static_cast<float>(n)).value;
  }
  float truth_[kMaxParams] = {};
};

TEST_F(FigureTest, PointsErrorsAndResidualsOfTheFitRange) {
  // The uncalibrated pass has to come first: calibrate() sets flags that nothing in the loop takes
  // back.
  for (bool calibrated : {false, true}) {
    SCOPED_TRACE(calibrated);
    if (calibrated) calibrate();
    const Figure f = figureFromWorkingState();
    EXPECT_EQ(f.xLabel, calibrated ? "Velocity (mm/s)" : "Channel");
    ASSERT_EQ(f.data.size(), 502u);  // channels 6 to 507
    ASSERT_EQ(f.residuals.size(), 502u);
    for (size_t k = 0; k < f.data.size(); k += 50) {
      // Point k belongs to channel 6 + k, and channels count from 1, so channel n is stored at
      // index n - 1.
      const int n = 6 + static_cast<int>(k);
      const double x = calibrated ? (n - kCentre) * kMmPerChannel : n;
      const float c = spectrum.counts[static_cast<size_t>(n - 1)];
      EXPECT_NEAR(f.data[k].x, x, 1e-5);
      EXPECT_EQ(f.data[k].count, c);
      EXPECT_FLOAT_EQ(f.data[k].error, std::sqrt(c));
      EXPECT_NEAR(f.residuals[k].y, (c - model(n)) / std::sqrt(c), 1e-4);
    }
    EXPECT_EQ(f.chiSquareText, "\u03c7\u00b2 = 512.25 (1.013)");
  }
}

TEST_F(FigureTest, LinesAddUpToTheFitAndSitAtTheirPositions) {
  calibrate();
  const Figure f = figureFromWorkingState();
  ASSERT_EQ(f.lines.size(), 6u);
  ASSERT_EQ(f.background.size(), f.fit.size());
  for (size_t j = 0; j < f.fit.size(); j += 97) {
    double sum = f.background[j].y;
    // Each line's curve already contains the background, so only its dip is added; summing whole
    // curves would add the background six times more.
    for (const auto& line : f.lines) sum += line[j].y - f.background[j].y;
    EXPECT_NEAR(sum, f.fit[j].y, 0.05) << j;
  }
  // Each line is deepest at its own velocity: isomer shift, field and quadrupole shift of the fixture.
  for (size_t i = 0; i < 6; ++i) {
    const auto& line = f.lines[i];
    size_t deepest = 0;
    for (size_t j = 0; j < line.size(); ++j)
      if (line[j].y - f.background[j].y < line[deepest].y - f.background[deepest].y) deepest = j;
    // The table positions are scaled by truth_[3] / 33, so a field value of 33 would leave them
    // unchanged.
    const double expected = truth_[2] + fixture::kSextetPositions[i] / 33.0f * truth_[3] +
                            fixture::kSextetQuadrupole[i] * truth_[4];
    EXPECT_NEAR(line[deepest].x, expected, 0.02) << i;
  }
}

TEST_F(FigureTest, DividedSpectrumTakesItsStoredErrors) {
  flags.divided = true;
  // The errors lie right behind the 512 counts, channel n at index 511 + n: channel 6 is index 517
  // and gets 0.5 * 6 = 3.0.
  for (int n = 1; n <= 512; ++n) spectrum.counts[static_cast<size_t>(511 + n)] = 0.5f * static_cast<float>(n);
  const Figure f = figureFromWorkingState();
  ASSERT_FALSE(f.data.empty());
  EXPECT_EQ(f.data[0].error, 3.0);  // channel 6
  EXPECT_NEAR(f.residuals[0].y, (spectrum.counts[5] - model(6)) / 3.0f, 1e-4);
}

using test::Png;
using test::readPng;

// Every element closed in order, one root element.
bool wellFormed(const std::string& xml, std::string& root) {
  // Names of the elements still open, innermost last. The first '>' after a '<' ends the tag, so
  // attribute values must not hold one.
  std::vector<std::string> open;
  size_t pos = 0;
  int roots = 0;
  while ((pos = xml.find('<', pos)) != std::string::npos) {
    const size_t end = xml.find('>', pos);
    if (end == std::string::npos) return false;
    const std::string tag = xml.substr(pos + 1, end - pos - 1);
    pos = end + 1;
    if (tag.empty() || tag[0] == '?' || tag[0] == '!') continue;
    if (tag[0] == '/') {
      if (open.empty() || open.back() != tag.substr(1)) return false;
      open.pop_back();
      continue;
    }
    const std::string name = tag.substr(0, tag.find_first_of(" \t\n/"));
    // The count goes up only when nothing is open. A second top-level element makes it 2, which
    // fails the final check but leaves root at the first one, attributes included.
    if (open.empty() && roots++ == 0) root = tag;
    if (tag.back() != '/') open.push_back(name);
  }
  return open.empty() && roots == 1;
}

TEST_F(FigureTest, FilesAreSvgAndPngOfAColumnsWidth) {
  calibrate();
  test::Workspace ws;
  std::string error;
  ASSERT_TRUE(writeFigureFiles(figureFromWorkingState(), ws.path("IRON"), error)) << error;

  std::string root;
  const std::string svg = ws.read("IRON.svg");
  ASSERT_TRUE(wellFormed(svg, root));
  EXPECT_EQ(root.find("svg "), 0u);
  EXPECT_NE(root.find("xmlns=\"http://www.w3.org/2000/svg\""), std::string::npos);
  EXPECT_NE(root.find("width=\"252pt\" height=\"234pt\""), std::string::npos);

  const Png png = readPng(ws.path("IRON.png"));
  ASSERT_TRUE(png.ok);
  EXPECT_EQ(png.width, kFigureWidthPx);
  EXPECT_EQ(png.height, kFigureHeightPx);
  // 3.5 inches at 300 dots per inch.
  EXPECT_EQ(kFigureWidthPx, static_cast<int>(kFigureWidthPt / 72.0 * kFigureDotsPerInch));
  // The three colour ranges exclude one another, so a pixel counts once at most; white is not
  // shaded, as its red is above 230.
  size_t red = 0, black = 0, shaded = 0;
  for (size_t i = 0; i + 2 < png.rgb.size(); i += 3) {
    const int r = png.rgb[i], g = png.rgb[i + 1], b = png.rgb[i + 2];
    if (r > 150 && g < 60 && b < 60) ++red;
    if (r < 40 && g < 40 && b < 40) ++black;
    if (b > 200 && r < 230 && r > 150) ++shaded;
  }
  EXPECT_GT(red, 2000u);    // the fitted curve
  EXPECT_GT(black, 5000u);  // points, frames, text
  EXPECT_GT(shaded, 2000u);  // the areas of the lines
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(ws.dir()), {}), 2);  // no temporary left
}

TEST_F(FigureTest, UnwritableDirectoryNamesTheFile) {
  std::string error;
  EXPECT_FALSE(writeFigureFiles(figureFromWorkingState(), "/nonexistent-dir/IRON", error));
  EXPECT_NE(error.find("/nonexistent-dir/IRON.svg"), std::string::npos) << error;
}

TEST(NiceTicks, StepsOfOneTwoOrFiveGivingFiveToTenLabels) {
  struct Case {
    double lo, hi;
    std::vector<double> ticks;
    int decimals;
    double minor;
  };
  // A major step of 2 is cut into four minor ones (0.02 gives 0.005), a step of 1 into five (100
  // gives 20). Ticks stay inside the range, so 1.87 to 2.01 starts at 1.88.
  const Case cases[] = {
      {0.0, 10.0, {0, 2, 4, 6, 8, 10}, 0, 0.5},
      {1.87, 2.01, {1.88, 1.90, 1.92, 1.94, 1.96, 1.98, 2.00}, 2, 0.005},
      {-8.2, 8.2, {-8, -6, -4, -2, 0, 2, 4, 6, 8}, 0, 0.5},  // three ticks before
      {0.0, 0.1, {0, 0.02, 0.04, 0.06, 0.08, 0.1}, 2, 0.005},
      {6.0, 507.0, {100, 200, 300, 400, 500}, 0, 20},
      {0.948, 1.002, {0.95, 0.96, 0.97, 0.98, 0.99, 1.00}, 2, 0.002},
      {-1.0E-5, 4.1E-5, {-1.0E-5, 0, 1.0E-5, 2.0E-5, 3.0E-5, 4.0E-5}, 5, 2.0E-6},
      {3.0, 3.0, {}, 0, 0},
  };
  for (const Case& c : cases) {
    // Neither value is expected by a case, so the empty range 3.0 to 3.0 must still set both
    // outputs to 0.
    int decimals = -1;
    double minor = -1.0;
    const std::vector<double> t = niceTicks(c.lo, c.hi, decimals, &minor);
    ASSERT_EQ(t.size(), c.ticks.size()) << c.lo << " " << c.hi;
    for (size_t k = 0; k < t.size(); ++k) EXPECT_NEAR(t[k], c.ticks[k], 1e-9) << c.lo << " " << c.hi;
    EXPECT_EQ(decimals, c.decimals) << c.lo << " " << c.hi;
    EXPECT_NEAR(minor, c.minor, 1e-12) << c.lo << " " << c.hi;
  }
}

}  // namespace
}  // namespace qfv
