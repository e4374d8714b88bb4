// The plot's geometry: count range and labels, the channel and velocity scales, points,
// fitted curve and cursor, on the adapters' frames.
#include <gtest/gtest.h>

#include <cmath>
#include <map>

#include "state/state.h"
#include "dialogs/working_forms.h"
#include "display/plot.h"
#include "display/plot_scales.h"
#include "fit/line_table.h"
#include "tests/support/session.h"
#include "tests/unit/plot_pixels.h"

namespace qfv {
namespace {

using test::litPixels;
using test::Points;

constexpr int kEgaColours = 0x5931F;  // spectrum 5, fit 9, frame 3, scale 1, cursor 15
constexpr int kScale = 1, kFrame = 3, kPoints = 5, kFit = 9;

void rampCounts(int channels, float from, float to) {
  spectrum.channelCount = channels;
  for (int i = 1; i <= channels; ++i)
    spectrum.counts[i - 1] = from + (to - from) * static_cast<float>(i - 1) / static_cast<float>(channels - 1);
}

// A model curve that is a constant base line (no lines).
void constantModel(float level) {
  fitModel = FitModel{};
  fitResult.lineTable.fill(0.0f);
  fitResult.lineTable[kBaseLineSlot] = level;
  flags.hasParameters = true;
}

// Rows (top first) of the groups of lit pixels in a column band, one group per label.
std::vector<int> labelTops(const Points& p) {
  std::vector<int> tops;
  int last = -100;
  for (auto [x, y] : p) (void)x;
  std::set<int> rows;
  for (auto [x, y] : p) rows.insert(y);
  for (int y : rows) {
    if (y > last + 1) tops.push_back(y);
    last = y;
  }
  return tops;
}

TEST(CountLabels, ThousandToFiveThousandCountsInHundreds) {
  test::Session s;
  rampCounts(1024, 1000.0f, 5000.0f);
  test::preparePlot(1, kEgaColours, 1, 1024);
  redrawPlot(workingSession);
  const PlotState& p = plotState;
  EXPECT_FLOAT_EQ(p.countMin, 500.0f);
  EXPECT_FLOAT_EQ(p.countMax, 5500.0f);
  EXPECT_EQ(p.countExponent, 2);
  const int margin = 639 / 31;
  EXPECT_EQ(p.innerLeft, 25 + margin - 1);  // 25 before the side margins
  const Points labels = litPixels(kScale, 0, 0, 16, p.innerBottom + 4);
  const std::vector<int> tops = labelTops(labels);
  ASSERT_EQ(tops.size(), 6u);
  const std::vector<std::vector<int>> expected = {{4, 8}, {4, 10}, {3, 2}, {2, 4}, {1, 6}, {0, 8}};
  // Tick marks in the frame colour three columns left of the frame line, on the label rows.
  const Points ticks = litPixels(kFrame, 0, 0, 24, p.innerBottom);
  setVideoMode(0x10, 0);
  Points reference;
  for (size_t i = 0; i < tops.size(); ++i) {
    setVideoMode(0x10, 0);
    const Points one = test::glyphPixels(0, tops[i], expected[i]);
    reference.insert(one.begin(), one.end());
  }
  EXPECT_EQ(labels, reference);
  Points expectedTicks;
  for (int top : tops)
    for (int x = 21; x <= 23; ++x) expectedTicks.insert({x, top + 3});
  EXPECT_EQ(ticks, expectedTicks);
  // Equal steps of 800 counts.
  for (size_t i = 2; i < tops.size(); ++i) EXPECT_NEAR(tops[i] - tops[i - 1], tops[1] - tops[0], 1);
}

// Difference spectra: labels below zero carry a minus sign before their first digit, one cell
// more for the sign, and an all-negative range ends at its highest count, its frame on the screen.
TEST(CountLabels, NegativeCountsAreLabelledWithAMinusSign) {
  constexpr int kMinus = 12, kZero = 10;
  struct Case {
    const char* what;
    float from, to;
    float countMax;
    std::vector<std::vector<int>> labels;  // top first: glyph codes from frameLeft, 0 a blank cell
  };
  const Case cases[] = {
      {"mixed", -3000.0f, 1000.0f, 1500.0f,
       {{0, 0, 8}, {0, 0, kZero}, {0, kMinus, 8}, {kMinus, 1, 6}, {kMinus, 2, 4}, {kMinus, 3, 2}}},
      {"all negative", -5000.0f, -1000.0f, -500.0f,
       {{0, kMinus, 8}, {kMinus, 1, 6}, {kMinus, 2, 4}, {kMinus, 3, 2}, {kMinus, 4, kZero}, {kMinus, 4, 8}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    test::Session s;
    rampCounts(1024, c.from, c.to);
    test::preparePlot(1, kEgaColours, 1, 1024);
    redrawPlot(workingSession);
    const PlotState& p = plotState;
    EXPECT_FLOAT_EQ(p.countMax, c.countMax);
    EXPECT_EQ(p.countExponent, 2);  // a range of 5000 in hundreds, tick 800
    const int margin = 639 / 31;
    EXPECT_EQ(p.innerLeft, 33 + margin - 1);  // three cells: sign and two digits
    // The frame's left line, from top to bottom.
    EXPECT_EQ(litPixels(kFrame, 32, p.frameTop, 33, p.innerBottom + 2).size(),
              static_cast<size_t>(p.innerBottom + 2 - p.frameTop));
    // The counts are drawn inside the data area.
    EXPECT_GT(litPixels(kPoints, p.innerLeft, p.innerTop, p.innerRight + 1, p.innerBottom + 1).size(), 500u);
    const Points labels = litPixels(kScale, 0, 0, 30, p.innerBottom + 4);
    const std::vector<int> tops = labelTops(labels);
    ASSERT_EQ(tops.size(), c.labels.size());
    Points reference;
    for (size_t i = 0; i < tops.size(); ++i) {
      setVideoMode(0x10, 0);
      const Points one = test::glyphPixels(0, tops[i], c.labels[i]);
      reference.insert(one.begin(), one.end());
    }
    EXPECT_EQ(labels, reference);
  }
}

TEST(CountLabels, TickStepsAndExponents) {
  struct Case {
    float range;
    bool valid;
    int exponent;
    float tick;
  };
  const Case cases[] = {
      {5000.0f, true, 2, 800.0f},  {70000.0f, true, 4, 10000.0f}, {1600.0f, true, 2, 200.0f},
      {1601.0f, true, 2, 300.0f},  {9000.0f, true, 2, 1500.0f},   {8000.0f, true, 3, 1000.0f},
      {3.5e6f, true, 5, 500000.0f}, {7.0f, true, 0, 1.0f},
      // Below ten counts the labels step in whole counts.
      {5.0f, true, 0, 2.0f},       {0.5f, true, 0, 2.0f},         {0.05f, true, 0, 2.0f},
      {0.0f, false, 0, 0.0f},      {-3.0f, false, 0, 0.0f},       {INFINITY, false, 0, 0.0f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.range);
    const CountTicks t = countTicks(c.range);
    EXPECT_EQ(t.valid, c.valid);
    if (!c.valid) continue;
    EXPECT_EQ(t.exponent, c.exponent);
    EXPECT_FLOAT_EQ(t.tick, c.tick);
  }
}

TEST(CountLabels, SmallAndHugeCountsStillEndTheirLabels) {
  struct Case {
    float low, high;
  };
  for (Case c : {Case{2.0f, 3.0f}, Case{1.0f, 1.5f}, Case{0.001f, 0.004f}, Case{1.0e9f, 1.0e9f + 200.0f},
                 Case{3.0e20f, 3.1e20f}}) {
    SCOPED_TRACE(c.low);
    test::Session s;
    rampCounts(512, c.low, c.high);
    test::preparePlot(1, kEgaColours, 1, 512);
    redrawPlot(workingSession);
    const Points labels = litPixels(kScale, 0, 0, plotState.innerLeft, plotState.innerBottom + 4);
    EXPECT_LE(labelTops(labels).size(), 12u);
    EXPECT_GT(plotState.innerLeft, 20);
  }
}

TEST(ChannelScale, UncalibratedSpectrumLabelsEveryTwoHundredChannels) {
  test::Session s;
  rampCounts(1024, 1000.0f, 5000.0f);
  test::preparePlot(1, kEgaColours, 1, 1024);
  redrawPlot(workingSession);
  const PlotState& p = plotState;
  const Points ticks = litPixels(kFrame, 0, p.frameBottom - 11, 640, p.frameBottom - 9);
  Points expected;
  for (int t : {200, 400, 600, 800, 1000})
    for (int y : {p.frameBottom - 11, p.frameBottom - 10}) expected.insert({plotColumn(plotState, static_cast<float>(t)), y});
  EXPECT_EQ(ticks, expected);
  // Labels sit on the rows under the ticks, one group per tick.
  const Points labels = litPixels(kScale, 0, p.frameBottom - 6, 640, p.frameBottom + 1);
  EXPECT_FALSE(labels.empty());
  EXPECT_TRUE(litPixels(kScale, 0, p.frameBottom - 9, 640, p.frameBottom - 6).empty());
}

// The sinusoidal dialog answered with ENTER twice leaves the spectrum uncalibrated but keeps the
// factor of an earlier linear calibration: the scale still counts channels.
TEST(ChannelScale, UncalibratedScaleIgnoresAnOldFactor) {
  auto scaleBand = [](float factor, float centre) {
    test::Session s;
    rampCounts(1024, 1000.0f, 5000.0f);
    flags.calibrated = false;
    flags.linearScale = false;
    calibration.calFactor = factor;
    calibration.calCentre = centre;
    test::preparePlot(1, kEgaColours, 1, 1024);
    redrawPlot(workingSession);
    return litPixels(-1, 0, plotState.frameBottom - 11, 640, plotState.frameBottom + 1);
  };
  const Points channels = scaleBand(1.0f, 0.0f);
  ASSERT_FALSE(channels.empty());
  EXPECT_EQ(scaleBand(0.2f, 256.5f), channels);
}

TEST(ChannelScale, FallingVelocityScaleIsNotDrawn) {
  test::Session s;
  rampCounts(512, 1000.0f, 2000.0f);
  flags.calibrated = true;
  flags.linearScale = true;
  calibration.calFactor = -0.05f;
  calibration.calCentre = 256.0f;
  test::preparePlot(1, kEgaColours, 1, 512);
  redrawPlot(workingSession);
  EXPECT_TRUE(litPixels(-1, 0, plotState.innerBottom + 2, 640, 350).empty());
}

TEST(ChannelScale, SinusoidalTicksSitAtTheChannelOfTheirVelocity) {
  test::Session s;
  rampCounts(512, 1000.0f, 2000.0f);
  flags.calibrated = true;
  flags.linearScale = false;
  flags.folded = true;
  const double amplitude = 10.0, centre = 256.5, half = 512.0;
  const double pi = 3.14159265358979;
  for (int i = 1; i <= 512; ++i)
    calibration.velocity[i - 1] = static_cast<float>(amplitude * std::sin(pi * (i - centre) / half));
  test::preparePlot(1, kEgaColours, 1, 512);
  redrawPlot(workingSession);
  const PlotState& p = plotState;
  std::set<int> columns;
  for (auto [x, y] : litPixels(kFrame, 0, p.frameBottom - 11, 640, p.frameBottom - 10)) columns.insert(x);
  std::vector<int> expected;
  for (double t : {-8.0, -4.0, 0.0, 4.0, 8.0})  // a width just under 20 mm/s: step 4
    expected.push_back(plotColumn(plotState, static_cast<float>(centre + half / pi * std::asin(t / amplitude))));
  ASSERT_EQ(columns.size(), expected.size());
  auto it = columns.begin();
  for (int x : expected) EXPECT_NEAR(*it++, x, 1);
}

TEST(PlotLayout, CgaRowsOfDataAreaFrameTicksAndLabels) {
  test::Session s;
  rampCounts(1024, 1000.0f, 5000.0f);
  test::preparePlot(0, 1, 1, 1024);
  redrawPlot(workingSession);
  const PlotState& p = plotState;
  EXPECT_EQ(p.innerTop, 19);
  EXPECT_EQ(p.innerBottom, 166);
  EXPECT_EQ(litPixels(-1, p.innerLeft, 167, p.innerRight + 1, 168).size(),
            static_cast<size_t>(p.innerRight - p.innerLeft + 1));  // the frame's bottom line
  std::set<int> tickColumns168, tickColumns169;
  for (auto [x, y] : litPixels(-1, 0, 168, 640, 169)) tickColumns168.insert(x);
  for (auto [x, y] : litPixels(-1, 0, 169, 640, 170)) tickColumns169.insert(x);
  EXPECT_EQ(tickColumns168.size(), 5u);
  EXPECT_EQ(tickColumns168, tickColumns169);
  EXPECT_TRUE(litPixels(-1, 0, 170, 640, 173).empty());
  const Points labels = litPixels(-1, 0, 173, 640, 200);
  ASSERT_FALSE(labels.empty());
  for (auto [x, y] : labels) EXPECT_LE(y, 179);
  std::set<int> rows;
  for (auto [x, y] : labels) rows.insert(y);
  EXPECT_EQ(*rows.begin(), 173);
}

TEST(PlotLayout, AllZeroSpectrumDrawsNoPointsNoLabelsAndACurveOnTheBottomRow) {
  test::Session s;
  spectrum.channelCount = 512;
  spectrum.counts.fill(0.0f);
  constantModel(1000.0f);
  test::preparePlot(1, kEgaColours, 1, 512);
  redrawPlot(workingSession);
  const PlotState& p = plotState;
  EXPECT_LT(p.countMax, p.countMin);
  EXPECT_TRUE(litPixels(kPoints).empty());
  EXPECT_TRUE(litPixels(kScale, 0, 0, p.innerLeft, p.innerBottom).empty());
  const Points curve = litPixels(kFit);
  ASSERT_FALSE(curve.empty());
  for (auto [x, y] : curve) EXPECT_EQ(y, p.innerBottom);
  const Points before = litPixels();
  int32_t cursor = 100;
  toggleCursor(workingSession, cursor);
  EXPECT_EQ(litPixels(), before);
}

TEST(PlotLayout, PointsAndCurveStayInTheDataArea) {
  test::Session s;
  rampCounts(256, 1000.0f, 1200.0f);
  spectrum.counts[99] = 1.0e30f;  // a wild channel outside the range of the others
  constantModel(-5.0e6f);         // far below the data area
  test::preparePlot(1, kEgaColours, 1, 256);
  plotState.autoScale = 0;
  plotState.countMin = 900.0f;
  plotState.countMax = 1300.0f;
  redrawPlot(workingSession);
  const PlotState& p = plotState;
  for (auto [x, y] : litPixels(kPoints)) {
    EXPECT_GE(x, p.innerLeft);
    EXPECT_LE(x, p.innerRight);
    EXPECT_GE(y, p.innerTop);
    EXPECT_LE(y, p.innerBottom);
  }
  EXPECT_EQ(litPixels(kPoints).size(), 255u);
  for (auto [x, y] : litPixels(kFit)) EXPECT_EQ(y, p.innerBottom);
}

TEST(PlotLayout, SingleChannelWindowPutsItsPointAtTheLeftEdge) {
  test::Session s;
  rampCounts(64, 100.0f, 200.0f);
  test::preparePlot(1, kEgaColours, 10, 10);
  plotState.autoScale = 0;
  plotState.countMin = 0.0f;
  plotState.countMax = 300.0f;
  redrawPlot(workingSession);
  const Points points = litPixels(kPoints);
  ASSERT_EQ(points.size(), 1u);
  EXPECT_EQ(points.begin()->first, plotState.innerLeft);
}

TEST(Cursor, MarkOfTwentyInvertedPixelsUnderThePointRemovedBySecondToggle) {
  test::Session s;
  rampCounts(512, 1000.0f, 2000.0f);
  test::preparePlot(1, kEgaColours, 1, 512);
  redrawPlot(workingSession);
  const Points before = litPixels();
  std::map<std::pair<int, int>, uint8_t> colours;
  int32_t cursor = 700;  // clamped into the window
  toggleCursor(workingSession, cursor);
  EXPECT_EQ(cursor, 512);
  const int x = plotColumn(plotState, 512.0f);
  const int y = plotRow(plotState, spectrum.counts[511]);
  for (int yy = y + 1; yy <= y + 20; ++yy) EXPECT_EQ(videoPixel(x, yy), 15) << yy;
  EXPECT_NE(litPixels(), before);
  toggleCursor(workingSession, cursor);
  EXPECT_EQ(litPixels(), before);
}

}  // namespace
}  // namespace qfv
