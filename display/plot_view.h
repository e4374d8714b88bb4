#pragma once
// The interactive plot view as operations on a session and the view's window state: opening,
// cursor moves, zoom, channel edits; and the texts it shows. The key loop, the status line and
// the printer prompts are its dialog's (dialogs/plot_view_dialog.h).
#include <cstdint>
#include <string>

#include "state/state.h"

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

// The view on the whole spectrum, the cursor in the middle, laid out for a full redraw in the
// adapter's mode of option 19.
ViewState openView(Session& s);

enum class CursorMove { kRight, kLeft, kRight16, kLeft16, kNextRight, kNextLeft };
// Moves the cursor (kNext*: to the next non-zero channel up to 128 away). True when the window
// followed it: laid out anew, the picture is to be redrawn.
bool moveCursor(Session& s, ViewState& v, CursorMove move);
// Narrower (in) or wider (out) about the cursor; true when laid out anew for a redraw.
bool zoomIn(Session& s, ViewState& v);
bool zoomOut(Session& s, ViewState& v);
// A new content for the cursor channel, laid out with the count range of the whole view, the
// cursor one channel on. False, with nothing changed, for a negative value.
bool setChannelContent(Session& s, ViewState& v, float value);

// The spectrum's channel count held inside the channel capacity.
int32_t viewChannels(const SpectrumData& data);

// The base line of the status line from the edge channels of the window first..last.
float computeBaseLine(const SpectrumData& data, int32_t first, int32_t last);

// The 78-character file line: " FILE:", the name, the date and the time.
std::string fileLine(const SpectrumData& data);
// The title as the header shows it.
std::string titleText(const SpectrumData& data);
// The status line of the BIOS adapters for the cursor channel (with the velocity when
// calibrated), and their help line.
std::string biosStatusLine(const Session& s, int32_t channel, float baseLine);
std::string biosHelpLine();
std::string herculesHelpLine();
// The Hercules status line's fields after "Chn:", and its velocity part ("" uncalibrated).
std::string herculesStatusLine(const Session& s, int32_t channel, float baseLine);
std::string herculesVelocityText(const Session& s, int32_t channel);
// Hercules number fields: a sign column, then the digits left-aligned.
std::string herculesChannelField(int32_t value);         // 5 characters
std::string herculesCountField(float value);             // 12 characters
std::string herculesVelocityField(float value);          // 12 characters
// The cursor channel's velocity (linear or from the sinusoidal table).
float cursorVelocity(const Session& s, int32_t channel);
// The axis name a printed picture shows in place of the status and help lines.
std::string axisNameLine(const Session& s, bool hercules);

}  // namespace qfv::view
