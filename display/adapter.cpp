// Adapter set-up, hexadecimal colour digits, lines and the curve step.
#include "display/adapter.h"

#include <algorithm>
#include <cmath>

#include "dos/bios.h"
#include "state/state.h"

namespace qfv {

namespace {

constexpr int16_t kHerculesSet = 81;
// The largest power of ten a count label can carry (single-precision counts).
constexpr int32_t kMaxCountExponent = 38;

}  // namespace

ScreenSize adapterScreen(int32_t adapterOption) {
  switch (adapterOption) {
    case 1: return {640, 350};
    case 2: return {640, 400};
    case 3: return {720, 348};
    default: return {640, 200};
  }
}

void keepPlotStateOnScreen(PlotState& p, int32_t adapterOption) {
  const ScreenSize screen = adapterScreen(adapterOption);
  for (int32_t* x : {&p.frameLeft, &p.frameRight, &p.innerLeft, &p.innerRight})
    *x = std::clamp(*x, 0, screen.width - 1);
  for (int32_t* y : {&p.frameTop, &p.frameBottom, &p.innerTop, &p.innerBottom})
    *y = std::clamp(*y, 0, screen.height - 1);
  p.countExponent = std::clamp(p.countExponent, 0, kMaxCountExponent);
  p.firstChannel = std::clamp(p.firstChannel, 0, kMaxChannels);
  p.lastChannel = std::clamp(p.lastChannel, 0, kMaxChannels);
  if (!std::isfinite(p.countMin)) p.countMin = 0.0f;
  if (!std::isfinite(p.countMax)) p.countMax = 0.0f;
}

void setupAdapter(PlotState& p, const Profile& profile) {
  const int32_t adapter = profile.option(Option::kGraphicsAdapter);
  const int32_t code = profile.option(Option::kGraphicsColours);
  p.frameRight = 639;
  p.frameTop = 18;
  p.frameBottom = 179;
  // The left edge is the one the adapter does not set: it stays left of the right edge.
  p.frameLeft = std::clamp(p.frameLeft, 0, 638);
  if (adapter != 1) p.colCursor = static_cast<int16_t>(code & 0xFFFF);
  p.colFrame = p.colScale = p.colSpectrum = p.colFit = p.colCursor;
  if (adapter == 3) {
    p.frameRight = 719;
    p.frameTop = 32;
    p.frameBottom = 310;
    p.colFrame = p.colScale = p.colSpectrum = p.colCursor = p.colFit = kHerculesSet;
  } else if (adapter == 1) {
    p.frameTop = 36;
    p.frameBottom = 299;
    p.colCursor = 12;
    p.colFrame = 3;
    p.colScale = 3;
    p.colSpectrum = 5;
    p.colFit = 9;
    if (code >= 0x1000) {
      p.colSpectrum = static_cast<int16_t>(hexDigit(code, 4));
      p.colFit = static_cast<int16_t>(hexDigit(code, 3));
      p.colFrame = static_cast<int16_t>(hexDigit(code, 2));
      p.colScale = static_cast<int16_t>(hexDigit(code, 1));
      p.colCursor = static_cast<int16_t>(hexDigit(code, 0));
    }
  } else if (adapter == 2) {
    p.frameTop = 36;
    p.frameBottom = 359;
  }
}

int plotScreenMode(int32_t adapterOption) {
  switch (adapterOption) {
    case 1: return 0x10;
    case 2: return 0x40;
    case 3: return 0x50;
    default: return 6;
  }
}

int32_t hexDigit(int32_t value, int32_t k) {
  int32_t divisor = 65536;
  int32_t remainder = value;
  int32_t result = 0;
  for (int i = 1; i <= 5; ++i) {
    const int32_t q = remainder / divisor;
    remainder -= q * divisor;
    divisor /= 16;
    if (5 - i == k) result = q;
  }
  return result;
}

void drawHLine(int y, int x1, int x2, int step, int colour) {
  if (x1 >= x2 || step < 1) return;
  const int32_t count = (x2 - x1 + step) / step;
  for (int32_t i = 0; i < count; ++i) plotPoint(x1 + i * step, y, colour);
}

void drawVLine(int x, int y1, int y2, int step, int colour) {
  if (y1 >= y2 || step < 1) return;
  const int32_t count = (y2 - y1 + step) / step;
  for (int32_t i = 0; i < count; ++i) plotPoint(x, y1 + i * step, colour);
}

void drawCurveStep(int px, int previousRow, int newRow, int colour) {
  const int a = previousRow;
  const int b = newRow;
  const int m = (a + b) / 2;
  if (a == b) {
    plotPoint(px + 1, b, colour);
  } else if (a < b) {
    for (int y = a + 1; y <= b; ++y) plotPoint(y <= m ? px : px + 1, y, colour);
  } else {
    for (int y = b; y <= a - 1; ++y) plotPoint(y <= m ? px + 1 : px, y, colour);
  }
}

}  // namespace qfv
