// The count labels with their power of ten, and the channel or velocity scale.
#include <algorithm>
#include <cmath>

#include "display/adapter.h"
#include "display/plot.h"
#include "display/plot_math.h"
#include "display/plot_scales.h"

namespace qfv {

namespace {

// Count tick step by the leading part r of the range; the step 1 counts one power higher.
struct CountStep {
  float upTo;
  int step;
  int powerShift;
};
// clang-format off
constexpr CountStep kCountSteps[] = {
    {1.6f, 2, 0}, {2.2f, 3, 0}, {3.4f, 4, 0}, {4.0f, 5, 0}, {6.0f, 8, 0}, {8.0f, 1, 1},
};
// clang-format on
constexpr int kTopCountStep = 15;

// Channel or velocity tick step by the width d of the scale range (from the widest).
struct ScaleStep {
  float from;
  float step;
};
// clang-format off
constexpr ScaleStep kScaleSteps[] = {
    {1200.0f, 400.0f}, {600.0f, 200.0f}, {350.0f, 100.0f}, {200.0f, 50.0f}, {120.0f, 25.0f},
    {60.0f, 20.0f},    {35.0f, 10.0f},   {20.0f, 5.0f},    {14.0f, 4.0f},   {8.0f, 2.0f},
    {4.0f, 1.0f},      {2.0f, 0.5f},     {1.3f, 0.3f},     {0.6f, 0.2f},    {0.15f, 0.1f},
};
// clang-format on
constexpr float kWidestScale = 2200.0f;
// Label loops stop here whatever the arithmetic does (a step lost in the rounding of
// large values would otherwise never end them).
constexpr int kMaxTicks = 256;

double powerOfTen(int e) { return std::pow(10.0, e); }

// The channel position (real) whose calibrated velocity is v, on the branch of the window
// that ends at its last channel: the first crossing met walking down from lastChannel,
// linear between neighbouring channels.
float channelOfVelocity(const Session& s, float v) {
  const PlotState& p = s.plotState;
  const auto vel = [&s](int32_t i) { return s.calibration.velocity[static_cast<size_t>(i - 1)]; };
  const int32_t last = std::min(p.lastChannel, kMaxChannels);
  const int32_t first = std::max(p.firstChannel, 1);
  for (int32_t i = last; i > first; --i) {
    const float hi = vel(i);
    const float lo = vel(i - 1);
    if ((v - lo) * (v - hi) <= 0.0f) {
      if (hi == lo) return static_cast<float>(i);
      return static_cast<float>(i - 1) + (v - lo) / (hi - lo);
    }
  }
  return static_cast<float>(first);
}

}  // namespace

CountTicks countTicks(float range) {
  CountTicks t;
  // An infinite range (counts near the float limit) has no power of ten to count in.
  if (!(range > 0.0f) || std::isinf(range)) return t;
  int e = truncatedInt(std::log10(range));
  float r = static_cast<float>(range / powerOfTen(e));
  int step = kTopCountStep;
  for (const CountStep& s : kCountSteps) {
    if (r <= s.upTo) {
      step = s.step;
      e += s.powerShift;
      break;
    }
  }
  if (e - 1 < 0) {
    // Below a tick of one count the labels count in whole counts: one power up, with the
    // step for the range's leading part at that power.
    e = 1;
    r = static_cast<float>(range / powerOfTen(e));
    step = kCountSteps[0].step;
    for (const CountStep& s : kCountSteps)
      if (r <= s.upTo) {
        step = s.step;
        break;
      }
  }
  t.valid = true;
  t.exponent = e - 1;
  t.digitsPower = e;
  t.tick = static_cast<float>(step * powerOfTen(e - 1));
  return t;
}

float scaleStep(float width) {
  if (!(width >= 0.15f) || width > kWidestScale) return 0.0f;
  for (const ScaleStep& s : kScaleSteps)
    if (width >= s.from) return s.step;
  return 0.0f;
}

CountLabels countLabels(const PlotState& p) {
  CountLabels l;
  const float range = p.countMax - p.countMin;
  const CountTicks ticks = countTicks(range);
  if (!ticks.valid) return l;
  l.valid = true;
  l.exponent = ticks.exponent;
  const float t = ticks.tick;
  l.tick = t;
  float v = static_cast<float>(truncatedInt(p.countMax / t)) * t;
  // Below zero the top label is the multiple of the tick under countMax, not above it.
  if (p.countMax < 0.0f && v > p.countMax) v -= t;
  // A range without a negative multiple of the tick has positive labels only.
  if (!(v > 0.0f) && p.countMin > -t) v = 1.0f;
  l.top = v;
  float lowest = v;
  for (int k = 1; k < kMaxTicks && lowest - t >= p.countMin && lowest - t != lowest; ++k) lowest -= t;
  l.signs = lowest < 0.0f;
  const float widest = std::max(std::fabs(v), std::fabs(lowest));
  l.digits = widest > 0.0f ? truncatedInt(std::log10(widest)) + 1 : 1;
  l.cells = std::max(l.digits - ticks.digitsPower + 1, 1);
  l.innerLeft = p.frameLeft + 8 * (l.signs ? l.cells + 1 : l.cells) + 9;
  return l;
}

void drawCountLabels(const PlotState& p, const CountLabels& l) {
  if (!l.valid) return;
  const float t = l.tick;
  float v = l.top;
  for (int k = 0; k < kMaxTicks && v >= p.countMin; ++k) {
    const float height = static_cast<float>(p.innerBottom - p.innerTop);
    int y = p.innerBottom - truncatedInt(height * (v - p.countMin) / (p.countMax - p.countMin) + 0.5f) - 3;
    y = std::clamp(y, 0, p.frameBottom);
    if (l.signs) drawSignedDigits(p, v, l.digits, l.cells, p.frameLeft, y);
    else drawDigits(p, v, l.digits, l.cells, p.frameLeft, y);
    drawHLine(y + 3, l.innerLeft - 4, l.innerLeft - 2, 1, p.colFrame);
    const float next = v - t;
    if (next == v) break;
    v = next;
  }
}

void drawVelocityScale(const Session& s, float factor, float centre) {
  const PlotState& p = s.plotState;
  const bool sinusoidal = s.flags.calibrated && !s.flags.linearScale;
  float va = 0.0f;
  float vb = 0.0f;
  if (sinusoidal) {
    va = s.calibration.velocity[static_cast<size_t>(std::clamp(p.firstChannel, 1, kMaxChannels) - 1)];
    vb = s.calibration.velocity[static_cast<size_t>(std::clamp(p.lastChannel, 1, kMaxChannels) - 1)];
  } else {
    va = (static_cast<float>(p.firstChannel) - centre) * factor;
    vb = (static_cast<float>(p.lastChannel) - centre) * factor;
  }
  const float step = scaleStep(vb - va);
  if (step == 0.0f) return;
  float t = static_cast<float>(truncatedInt(vb / step)) * step;
  if (t > vb) t -= step;
  const float width = static_cast<float>(p.innerRight - p.innerLeft);
  for (int k = 0; k < kMaxTicks && t >= va; ++k) {
    int x = 0;
    if (sinusoidal) x = plotColumn(p, channelOfVelocity(s, t));
    else x = truncatedInt(width * (t - va) / (vb - va) + 0.5f) + p.innerLeft;
    drawNumberLabel(p, t, x, p.frameBottom - 6, LabelRow::kUnderLine);
    drawVLine(x, p.frameBottom - 11, p.frameBottom - 10, 1, p.colFrame);
    t -= step;
  }
}

}  // namespace qfv
