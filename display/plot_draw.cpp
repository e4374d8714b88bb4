// The plot: count range, layout and frame, points and fitted curve, cursor mark.
#include <algorithm>

#include "dos/bios.h"
#include "display/adapter.h"
#include "display/plot.h"
#include "display/plot_math.h"
#include "fit/model_curve.h"
#include "fit/normal_equations.h"
#include "platform/video.h"

namespace qfv {

namespace {

// Horizontal scale: pixels per channel. A window of a single channel is taken as one
// channel wide, so it sits at the left edge of the data area.
float xScale(const PlotState& p) {
  const int32_t span = std::max(p.lastChannel - p.firstChannel, 1);
  return static_cast<float>(p.innerRight - p.innerLeft) / static_cast<float>(span);
}

// Vertical scale; an empty or inverted count range puts every value on one row.
float yScale(const PlotState& p) {
  const float range = p.countMax - p.countMin;
  if (range > 0.0f) return static_cast<float>(p.innerBottom - p.innerTop) / range;
  return static_cast<float>((p.innerBottom - p.innerTop) / 1000);
}

int clampedRow(const PlotState& p, float value) { return std::clamp(plotRow(p, value), p.innerTop, p.innerBottom); }

// The gap between the frame and the data area, left and right.
int frameMargin(const PlotState& p) { return (p.frameRight - p.frameLeft) / 31; }

void drawPoints(const Session& s) {
  const PlotState& p = s.plotState;
  for (int32_t i = std::max(p.firstChannel, 1); i <= p.lastChannel && i <= kMaxChannels; ++i) {
    const float v = s.spectrum.counts[static_cast<size_t>(i - 1)];
    if (v == 0.0f) continue;
    const int x = plotColumn(p, static_cast<float>(i));
    const int y = plotRow(p, v);
    if (x >= p.innerLeft && x <= p.innerRight && y >= p.innerTop && y <= p.innerBottom) plotPoint(x, y, p.colSpectrum);
  }
}

void drawFittedCurve(const Session& s, int margin) {
  const PlotState& p = s.plotState;
  const FitInputs in = fitInputs(s);
  // The model at a real channel position, at the abscissa the fit uses there.
  const auto model = [&](float channel) {
    return evaluateModel(s.fitModel, s.fitResult.lineTable, s.spectrum.intensityMode, modelAbscissa(in, channel)).value;
  };
  const int x0 = p.innerLeft == p.frameLeft ? p.frameLeft : p.innerLeft - margin + 1;
  const int x1 = p.innerRight == p.frameRight ? p.frameRight : p.frameRight - 1;
  int previous = clampedRow(p, model(plotChannelAt(p, x0)));
  video::setCurvePen(true);
  for (int x = x0; x <= x1; ++x) {
    const int row = clampedRow(p, model(plotChannelAt(p, x + 1)));
    drawCurveStep(x, previous, row, p.colFit);
    previous = row;
  }
  video::setCurvePen(false);
}

}  // namespace

int plotColumn(const PlotState& p, float channel) {
  return truncatedInt((channel - static_cast<float>(p.firstChannel)) * xScale(p) + 0.5f) + p.innerLeft;
}

int plotRow(const PlotState& p, float value) {
  return p.innerBottom - truncatedInt((value - p.countMin) * yScale(p) + 0.5f);
}

float plotChannelAt(const PlotState& p, int column) {
  return static_cast<float>(column - p.innerLeft) / xScale(p) + static_cast<float>(p.firstChannel);
}

void computeCountRange(PlotState& p, const SpectrumData& data, int32_t first, int32_t last) {
  p.countMax = 0.0f;
  p.countMin = 1.0e23f;
  float highest = -1.0e23f;
  for (int32_t i = std::max(first, 1); i <= last && i <= kMaxChannels; ++i) {
    const float v = data.counts[static_cast<size_t>(i - 1)];
    if (v == 0.0f) continue;
    p.countMin = std::min(p.countMin, v);
    p.countMax = std::max(p.countMax, v);
    highest = std::max(highest, v);
  }
  // All counts below zero: the range ends at the highest of them, not at 0.
  if (highest < 0.0f && highest > -1.0e23f) p.countMax = highest;
  const float g = (p.countMax - p.countMin) / 8.0f;
  p.countMax += g;
  p.countMin -= g;
}

void layOutPlot(Session& s) {
  PlotState& p = s.plotState;
  setupAdapter(p, s.profile);
  if (p.autoScale == 1) computeCountRange(p, s.spectrum, p.firstChannel, p.lastChannel);
  if (p.drawFrame != 1) {
    p.innerLeft = p.frameLeft;
    p.innerRight = p.frameRight;
    p.innerTop = p.frameTop;
    p.innerBottom = p.frameBottom;
    return;
  }
  p.innerLeft = p.frameLeft + 1;
  p.innerRight = p.frameRight - 1;
  p.innerTop = p.frameTop + 1;
  p.innerBottom = p.showVelocityScale == 1 ? p.frameBottom - 13 : p.frameBottom - 1;
  if (p.showCountScale == 1) {
    const CountLabels labels = countLabels(p);
    if (labels.valid) {
      p.countExponent = labels.exponent;
      p.innerLeft = labels.innerLeft;
    }
  }
  const int margin = frameMargin(p);
  p.innerLeft = p.innerLeft + margin - 1;
  p.innerRight = p.frameRight - margin;
}

void drawPlot(const Session& s) {
  const PlotState& p = s.plotState;
  int margin = 0;
  if (p.drawFrame == 1) {
    margin = frameMargin(p);
    // The frame's left edge is where the data area began before the margin was taken off.
    const int left = p.innerLeft - margin + 1;
    const int bottom = p.innerBottom;
    if (p.showCountScale == 1) drawCountLabels(p, countLabels(p));
    drawHLine(p.frameTop, left - 1, p.frameRight, 1, p.colFrame);
    drawHLine(bottom + 1, left - 1, p.frameRight, 1, p.colFrame);
    drawVLine(left - 1, p.frameTop, bottom + 1, 1, p.colFrame);
    drawVLine(p.frameRight, p.frameTop, bottom + 1, 1, p.colFrame);
    // An uncalibrated scale counts channels, whatever factor an earlier calibration left.
    if (p.showVelocityScale == 1 && s.flags.calibrated)
      drawVelocityScale(s, s.calibration.calFactor, s.calibration.calCentre);
    else if (p.showVelocityScale == 1) drawVelocityScale(s, 1.0f, 0.0f);
  }
  drawPoints(s);
  if (s.flags.hasParameters) drawFittedCurve(s, margin);
}

void redrawPlot(Session& s) {
  layOutPlot(s);
  drawPlot(s);
}

void toggleCursor(const Session& s, int32_t& channel) {
  const PlotState& p = s.plotState;
  channel = std::clamp(channel, p.firstChannel, p.lastChannel);
  if (channel < 1 || channel > kMaxChannels) return;
  const float v = s.spectrum.counts[static_cast<size_t>(channel - 1)];
  if (v == 0.0f && p.countMin != 0.0f) return;
  const int x = plotColumn(p, static_cast<float>(channel));
  const int y = plotRow(p, v);
  if (x < p.innerLeft || x > p.innerRight || y < p.innerTop || y > p.innerBottom) return;
  const int colour = p.colCursor >= 80 ? p.colCursor + 3 : p.colCursor + 128;
  for (int yy = y + 1; yy <= y + 20 && yy <= p.frameBottom; ++yy) plotPoint(x, yy, colour);
}

}  // namespace qfv
