// The plot: count range, layout and frame, points and fitted curve, cursor mark.
#include <algorithm>

#include "dos/bios.h"
#include "fit/model_curve.h"
#include "state/state.h"
#include "display/adapter.h"
#include "display/plot.h"
#include "display/plot_math.h"
#include "platform/video.h"

namespace qfv {

namespace {

// Horizontal scale: pixels per channel. A window of a single channel is taken as one
// channel wide, so it sits at the left edge of the data area.
float xScale() {
  const PlotState& p = plotState;
  const int32_t span = std::max(p.lastChannel - p.firstChannel, 1);
  return static_cast<float>(p.innerRight - p.innerLeft) / static_cast<float>(span);
}

// Vertical scale; an empty or inverted count range puts every value on one row.
float yScale() {
  const PlotState& p = plotState;
  const float range = p.countMax - p.countMin;
  if (range > 0.0f) return static_cast<float>(p.innerBottom - p.innerTop) / range;
  return static_cast<float>((p.innerBottom - p.innerTop) / 1000);
}

int clampedRow(float value) {
  const PlotState& p = plotState;
  return std::clamp(plotRow(value), p.innerTop, p.innerBottom);
}

void drawPoints() {
  const PlotState& p = plotState;
  for (int32_t i = std::max(p.firstChannel, 1); i <= p.lastChannel && i <= kMaxChannels; ++i) {
    const float v = spectrum.counts[static_cast<size_t>(i - 1)];
    if (v == 0.0f) continue;
    const int x = plotColumn(static_cast<float>(i));
    const int y = plotRow(v);
    if (x >= p.innerLeft && x <= p.innerRight && y >= p.innerTop && y <= p.innerBottom) plotPoint(x, y, p.colSpectrum);
  }
}

void drawFittedCurve(int margin) {
  const PlotState& p = plotState;
  const int x0 = p.innerLeft == p.frameLeft ? p.frameLeft : p.innerLeft - margin + 1;
  const int x1 = p.innerRight == p.frameRight ? p.frameRight : p.frameRight - 1;
  int previous = clampedRow(modelValueAt(plotChannelAt(x0)));
  video::setCurvePen(true);
  for (int x = x0; x <= x1; ++x) {
    const int row = clampedRow(modelValueAt(plotChannelAt(x + 1)));
    drawCurveStep(x, previous, row, p.colFit);
    previous = row;
  }
  video::setCurvePen(false);
}

}  // namespace

int plotColumn(float channel) {
  const PlotState& p = plotState;
  return truncatedInt((channel - static_cast<float>(p.firstChannel)) * xScale() + 0.5f) + p.innerLeft;
}

int plotRow(float value) {
  const PlotState& p = plotState;
  return p.innerBottom - truncatedInt((value - p.countMin) * yScale() + 0.5f);
}

float plotChannelAt(int column) {
  const PlotState& p = plotState;
  return static_cast<float>(column - p.innerLeft) / xScale() + static_cast<float>(p.firstChannel);
}

void computeCountRange(int32_t first, int32_t last) {
  PlotState& p = plotState;
  p.countMax = 0.0f;
  p.countMin = 1.0e23f;
  float highest = -1.0e23f;
  for (int32_t i = std::max(first, 1); i <= last && i <= kMaxChannels; ++i) {
    const float v = spectrum.counts[static_cast<size_t>(i - 1)];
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

void drawPlot() {
  setupAdapter();
  PlotState& p = plotState;
  if (p.autoScale == 1) computeCountRange(p.firstChannel, p.lastChannel);
  int margin = 0;
  if (p.drawFrame == 1) {
    p.innerLeft = p.frameLeft + 1;
    p.innerRight = p.frameRight - 1;
    p.innerTop = p.frameTop + 1;
    p.innerBottom = p.showVelocityScale == 1 ? p.frameBottom - 13 : p.frameBottom - 1;
    if (p.showCountScale == 1) drawCountLabels();
    drawHLine(p.frameTop, p.innerLeft - 1, p.frameRight, 1, p.colFrame);
    drawHLine(p.innerBottom + 1, p.innerLeft - 1, p.frameRight, 1, p.colFrame);
    drawVLine(p.innerLeft - 1, p.frameTop, p.innerBottom + 1, 1, p.colFrame);
    drawVLine(p.frameRight, p.frameTop, p.innerBottom + 1, 1, p.colFrame);
    margin = (p.frameRight - p.frameLeft) / 31;
    p.innerLeft = p.innerLeft + margin - 1;
    p.innerRight = p.frameRight - margin;
    // An uncalibrated scale counts channels, whatever factor an earlier calibration left.
    if (p.showVelocityScale == 1 && flags.calibrated) drawVelocityScale(calibration.calFactor, calibration.calCentre);
    else if (p.showVelocityScale == 1) drawVelocityScale(1.0f, 0.0f);
  } else {
    p.innerLeft = p.frameLeft;
    p.innerRight = p.frameRight;
    p.innerTop = p.frameTop;
    p.innerBottom = p.frameBottom;
  }
  drawPoints();
  if (flags.hasParameters) drawFittedCurve(margin);
}

void toggleCursor(int32_t& channel) {
  const PlotState& p = plotState;
  channel = std::clamp(channel, p.firstChannel, p.lastChannel);
  if (channel < 1 || channel > kMaxChannels) return;
  const float v = spectrum.counts[static_cast<size_t>(channel - 1)];
  if (v == 0.0f && p.countMin != 0.0f) return;
  const int x = plotColumn(static_cast<float>(channel));
  const int y = plotRow(v);
  if (x < p.innerLeft || x > p.innerRight || y < p.innerTop || y > p.innerBottom) return;
  const int colour = p.colCursor >= 80 ? p.colCursor + 3 : p.colCursor + 128;
  for (int yy = y + 1; yy <= y + 20 && yy <= p.frameBottom; ++yy) plotPoint(x, yy, colour);
}

}  // namespace qfv
