#pragma once
// The drawing layer of the plot: the adapter's frame and colours, and the primitives the
// plot and the plot view build their pictures from (points, lines, the curve step, the
// label font, text on the Hercules page). Coordinates are pixels from the top left.
#include <cstdint>
#include <string_view>

#include "platform/video.h"
#include "state/state.h"

namespace qfv {

// Frame rectangle and the five colours for the adapter of option 19 (colours from option 20).
// The same for a plot state and the profile whose options choose them.
void setupAdapter(PlotState& p, const Profile& profile);
struct ScreenSize {
  int32_t width;
  int32_t height;
};
// The graphics screen of the adapter of option 19, in pixels.
ScreenSize adapterScreen(int32_t adapterOption);
// Every PlotState value that places, sizes or counts something on the screen (frame, data
// area, window channels, label exponent, count range) brought into its range for the
// adapter of option 19; what is in range stays as it is.
struct PlotState;
void keepPlotStateOnScreen(PlotState& p, int32_t adapterOption);
// The screen mode of the plot for option 19: 6, 10h, 40h or 50h (Hercules).
int plotScreenMode(int32_t adapterOption);
// Hexadecimal digit k (0 least significant .. 4) of value; 0 for any other k.
int32_t hexDigit(int32_t value, int32_t k);

// Points (x1, y), (x1 + step, y), ... while x <= x2; nothing when x1 >= x2 or step < 1.
void drawHLine(int y, int x1, int x2, int step, int colour);
void drawVLine(int x, int y1, int y2, int step, int colour);
// Joins the curve point (px, previousRow) to (px + 1, newRow).
void drawCurveStep(int px, int previousRow, int newRow, int colour);

// Label font glyph code 1..12 (digits 1..9, 0 as 10, point 11, minus 12; 0 draws 10) in
// the scale colour; x advances by 8.
void drawGlyph(const PlotState& plot, int code, int& x, int y);
// m digit cells of a non-negative value with n integer digits, leading zeros blank.
void drawDigits(const PlotState& plot, float value, int n, int m, int x, int y);
// A cell for the sign, then the m digit cells of |value|; a negative value has its minus
// sign just before its first digit.
void drawSignedDigits(const PlotState& plot, float value, int n, int m, int x, int y);
// A signed number with at most one decimal, centred on x, kept on the screen; row says which
// text row it takes where labels are shown as text.
void drawNumberLabel(const PlotState& plot, float value, int x, int y, LabelRow row = LabelRow::kMiddle);
// Text on the Hercules page from (column, row), 1-based, up to 80 characters; the byte ADh
// ends it.
void drawHerculesString(int column, int row, std::string_view text);
constexpr char kHerculesEnd = static_cast<char>(0xAD);

}  // namespace qfv
