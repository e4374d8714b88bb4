#pragma once
// Pieces of the interactive plot view: the texts it shows, its base line, the Hercules
// number fields and number entry, the screen print. runPlotView itself is in
// core/commands.h.
#include <cstdint>
#include <string>

namespace qfv::view {

// The view's state for one call.
struct ViewState {
  int32_t cursor = 0;
  float zoom = 1.0f;
  int32_t entryFirst = 1;
  int32_t entryLast = 1;
  int32_t changed = 0;
  float baseLine = 1000.0f;
  int mode = 6;
  bool hercules = false;
};

// The spectrum's channel count held inside the channel capacity.
int32_t viewChannels();

// The base line of the status line from the edge channels of the window first..last.
float computeBaseLine(int32_t first, int32_t last);

// The 78-character file line: " FILE:", the name, the date and the time.
std::string fileLine();
// The status line of the BIOS adapters for the cursor channel (with the velocity when
// calibrated), and their help line.
std::string biosStatusLine(int32_t channel, float baseLine);
std::string biosHelpLine();
std::string herculesHelpLine();
// Hercules number fields: a sign column, then the digits left-aligned.
std::string herculesChannelField(int32_t value);         // 5 characters
std::string herculesCountField(float value);             // 12 characters
std::string herculesVelocityField(float value);          // 12 characters
// The cursor channel's velocity (linear or from the sinusoidal table).
float cursorVelocity(int32_t channel);

// Header, base line and exponent label after a full redraw; the status and help lines.
void drawHeader(ViewState& v);
void drawStatus(const ViewState& v);
// Text at a position: through the console on the BIOS adapters (column, row from 0), as
// Hercules cells otherwise (1-based).
void biosTextAt(int column, int row, const std::string& text);

// The Hercules number entry at (column, row) with at most nine digits. False when it was
// cancelled with Esc.
bool herculesNumberEntry(int column, int row, float& value);

// The screen print with its printer checks. False when the user gave up at the
// printer-not-ready message (the view then ends).
bool printTheScreen(ViewState& v);

}  // namespace qfv::view
