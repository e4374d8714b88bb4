// The twelve-glyph label font of the axis numbers, and text on the Hercules page.
#include <cmath>

#include "dos/bios.h"
#include "state/state.h"
#include "display/adapter.h"
#include "display/plot_math.h"
#include "platform/video.h"

namespace qfv {

namespace {

// Rows top first, bit 7 the leftmost of seven columns (bit 0 unused).
// clang-format off
constexpr uint8_t kLabelFont[12][7] = {
    {0x30, 0x70, 0x30, 0x30, 0x30, 0x30, 0xFC},  // 1
    {0x78, 0xCC, 0x0C, 0x38, 0x60, 0xCC, 0xFC},  // 2
    {0x78, 0xCC, 0x0C, 0x78, 0x0C, 0xCC, 0x78},  // 3
    {0x1C, 0x3C, 0x6C, 0xCC, 0xFE, 0x0C, 0x1E},  // 4
    {0xF8, 0xC0, 0xF8, 0x0C, 0x0C, 0xCC, 0x78},  // 5
    {0x38, 0x60, 0xC0, 0xF8, 0xCC, 0xCC, 0x78},  // 6
    {0xFC, 0xCC, 0x0C, 0x18, 0x30, 0x30, 0x30},  // 7
    {0x78, 0xCC, 0xCC, 0x78, 0xCC, 0xCC, 0x78},  // 8
    {0x78, 0xCC, 0xCC, 0x7C, 0x0C, 0x18, 0x70},  // 9
    {0x7C, 0xC6, 0xC6, 0xC6, 0xC6, 0xC6, 0x7C},  // 0
    {0x00, 0x00, 0x00, 0x00, 0x00, 0x30, 0x30},  // decimal point
    {0x00, 0x00, 0x00, 0xFC, 0x00, 0x00, 0x00},  // minus sign
};
// clang-format on
constexpr int kPointGlyph = 11;
constexpr int kMinusGlyph = 12;

int digitGlyph(int d) { return d == 0 ? 10 : d; }

char digitChar(int d) { return static_cast<char>('0' + d); }

int clampDigit(int32_t d) { return d < 0 ? 0 : (d > 9 ? 9 : d); }

}  // namespace

void drawGlyph(const PlotState& plot, int code, int& x, int y) {
  if (code == 0) code = 10;
  if (code >= 1 && code <= 12) {
    for (int i = 0; i < 7; ++i)
      for (int j = 0; j < 7; ++j)
        if (kLabelFont[code - 1][i] & (0x80 >> j)) plotPoint(x + j, y + i, plot.colScale);
  }
  x += 8;
}

namespace {

// The digit cells of drawDigits; with minus, the sign goes in the cell before the first digit.
// The label's text goes beside the pixels for the presenters that show numbers as text.
void drawDigitCells(const PlotState& plot, float value, int n, int m, int x, int y, bool minus) {
  float p = 1.0f;
  for (int i = 1; i < n; ++i) p *= 10.0f;
  bool drawn = false;
  int textX = x;
  std::string text;
  for (int k = 1; k <= m; ++k) {
    const int32_t raw = truncatedInt(value / p);
    value -= static_cast<float>(raw) * p;
    const int d = clampDigit(raw);
    if (drawn || d != 0 || k == m) {
      if (!drawn) {
        textX = x;
        if (minus) {
          int signX = x - 8;
          textX = signX;
          text.push_back('-');
          drawGlyph(plot, kMinusGlyph, signX, y);
        }
      }
      text.push_back(digitChar(d));
      drawGlyph(plot, digitGlyph(d), x, y);
      drawn = true;
    } else {
      x += 8;
    }
    p /= 10.0f;
  }
  video::addLabel(textX, y, text, plot.colScale, LabelRow::kMiddle);
}

}  // namespace

void drawDigits(const PlotState& plot, float value, int n, int m, int x, int y) {
  drawDigitCells(plot, value, n, m, x, y, false);
}

void drawSignedDigits(const PlotState& plot, float value, int n, int m, int x, int y) {
  drawDigitCells(plot, std::fabs(value), n, m, x + 8, y, value < 0.0f);
}

void drawNumberLabel(const PlotState& plot, float value, int x, int y, LabelRow row) {
  float a = std::fabs(value);
  int n = truncatedInt(std::log10(a + 0.001f)) + 1;
  if (n < 1) n = 1;
  // No float has more integer digits (an infinity would otherwise never end).
  if (n > 39) n = 39;
  int x0 = x - 4 * n;
  const float f = a - static_cast<float>(truncatedInt(a));
  const bool decimal = f > 0.05f && f <= 0.95f;
  if (decimal) x0 -= 8;
  const bool minus = value < -0.05f;
  if (minus) x0 -= 4;
  if (2 * x - x0 > plot.frameRight) x0 = plot.frameRight - 2 * (x - x0);
  if (x0 < 0) x0 = 0;
  const int textX = x0;
  std::string text;
  if (minus) {
    text.push_back('-');
    drawGlyph(plot, kMinusGlyph, x0, y);
  }
  float p = 1.0f;
  for (int i = 1; i < n; ++i) p *= 10.0f;
  for (int i = 0; i < n; ++i) {
    const int32_t raw = truncatedInt((a + 0.001f) / p);
    a -= static_cast<float>(raw) * p;
    text.push_back(digitChar(clampDigit(raw)));
    drawGlyph(plot, digitGlyph(clampDigit(raw)), x0, y);
    p /= 10.0f;
  }
  if (decimal) {
    const int d = clampDigit(truncatedInt((a + 0.001f) * 10.0f + 0.5f));
    text += '.';
    text.push_back(digitChar(d));
    drawGlyph(plot, kPointGlyph, x0, y);
    drawGlyph(plot, digitGlyph(d), x0, y);
  }
  video::addLabel(textX, y, text, plot.colScale, row);
}

void drawHerculesString(int column, int row, std::string_view text) {
  for (size_t i = 0; i < text.size() && i < 80; ++i) {
    if (text[i] == kHerculesEnd) return;
    drawGraphicsChar(column + static_cast<int>(i), row, static_cast<uint8_t>(text[i]));
  }
}

}  // namespace qfv
