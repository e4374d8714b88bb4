// The interactive plot view: the channel cursor, zoom and scrolling, channel edits, the
// screen print, and the way back to the text screen.
#include <algorithm>

#include "console/bios.h"
#include "console/widgets.h"
#include "app/commands.h"
#include "state/state.h"
#include "display/adapter.h"
#include "display/plot.h"
#include "display/plot_view.h"
#include "platform/keys.h"

namespace qfv {

namespace {

using view::ViewState;

constexpr int32_t kShiftRight = '6';
constexpr int32_t kShiftLeft = '4';
constexpr int kTextMode = 3;

float& content(int32_t channel) { return spectrum.counts[static_cast<size_t>(std::clamp(channel, 1, kMaxChannels) - 1)]; }

void clearPicture(const ViewState& v) {
  if (v.hercules) clearHerculesPage();
  else setVideoMode(v.mode, profile.option(Option::kGraphicsColours) & 0xFFFF);
}

// Everything after drawPlot in a full redraw (the status cycle follows in the key loop).
void finishRedraw(ViewState& v) {
  toggleCursor(v.cursor);
  view::drawHeader(v);
}

void rewindow(ViewState& v) {
  PlotState& p = plotState;
  const int32_t n = view::viewChannels();
  const int32_t h = static_cast<int32_t>(static_cast<float>(n / 2) / v.zoom);
  p.firstChannel = v.cursor - h - 1;
  p.lastChannel = v.cursor + h + 1;
  if (p.firstChannel < 1) {
    p.lastChannel = p.lastChannel - p.firstChannel + 1;
    p.firstChannel = 1;
  }
  if (p.lastChannel > n) {
    p.firstChannel = p.firstChannel - p.lastChannel + n;
    p.lastChannel = n;
    if (p.firstChannel < 1) p.firstChannel = 1;
  }
  if (p.firstChannel == 1 && p.lastChannel == n) v.zoom = 1.0f;
  p.autoScale = 0;
  clearPicture(v);
  drawPlot();
  p.autoScale = 1;
  finishRedraw(v);
}

void moveCursor(ViewState& v, int32_t key) {
  const PlotState& p = plotState;
  const int32_t n = view::viewChannels();
  toggleCursor(v.cursor);
  int32_t c = v.cursor;
  switch (key) {
    case key::kRight: c += 1; break;
    case key::kLeft: c -= 1; break;
    case kShiftRight: c += 16; break;
    case kShiftLeft: c -= 16; break;
    case key::kCtrlRight:
      c = std::min(c + 128, n + 1);
      do --c;
      while (c > 1 && content(c) == 0.0f);
      break;
    case key::kCtrlLeft:
      c = std::max(c - 128, 0);
      do ++c;
      while (c < n && content(c) == 0.0f);
      break;
    default: break;
  }
  v.cursor = c;
  if ((c <= p.firstChannel && p.firstChannel != 1) || (c >= p.lastChannel && p.lastChannel != n)) {
    rewindow(v);
  } else {
    toggleCursor(v.cursor);
  }
}

void zoomIn(ViewState& v) {
  if (static_cast<float>(view::viewChannels() / 2) / v.zoom >= 12.0f) {
    v.zoom = v.zoom / 0.6f;
    rewindow(v);
  }
}

void zoomOut(ViewState& v) {
  if (plotState.firstChannel == 1 && plotState.lastChannel == view::viewChannels()) return;
  if (v.zoom > 1.0f) v.zoom = 0.6f * v.zoom;
  rewindow(v);
}

// A new content for the cursor channel (0 for Alt+Y): redrawn with the count range of the
// whole spectrum, the cursor one channel on.
void setContent(ViewState& v, float value) {
  PlotState& p = plotState;
  content(v.cursor) = value;
  v.changed = 1;
  clearPicture(v);
  if (v.cursor < p.lastChannel) ++v.cursor;
  computeCountRange(v.entryFirst, v.entryLast);
  p.autoScale = 0;
  drawPlot();
  p.autoScale = 1;
  finishRedraw(v);
}

// The edit prompt; false when nothing changed (the status line stays away until a key).
bool editChannel(ViewState& v) {
  float value = content(v.cursor);
  bool accepted = false;
  if (v.hercules) {
    drawHerculesString(1, 25, std::string(80, ' '));
    drawHerculesString(13, 25, "New channel content= ");
    accepted = view::herculesNumberEntry(35, 25, value);
  } else {
    view::biosTextAt(13, 23, std::string(58, ' '));
    view::biosTextAt(13, 23, "New channel content= ");
    bool error = false;
    readNumber(value, true, consoleUnits.inputUnit, error);
    accepted = !error;
  }
  if (!accepted || value < 0.0f) {
    if (v.hercules) {
      drawHerculesString(13, 25, view::herculesHelpLine());
    } else {
      view::biosTextAt(13, 23, std::string(58, ' '));
    }
    return false;
  }
  setContent(v, value);
  return true;
}

}  // namespace

void runPlotView(int32_t& changed) {
  PlotState& p = plotState;
  ViewState v;
  v.mode = plotScreenMode(profile.option(Option::kGraphicsAdapter));
  v.hercules = v.mode == 0x50;
  setVideoMode(v.mode, profile.option(Option::kGraphicsColours) & 0xFFFF);
  if (v.hercules) clearHerculesPage();
  p.autoScale = 1;
  v.changed = 0;
  flushKeyboard();
  p.firstChannel = 1;
  p.lastChannel = view::viewChannels();
  v.entryFirst = p.firstChannel;
  v.entryLast = p.lastChannel;
  v.cursor = (p.lastChannel - p.firstChannel) / 2;
  v.zoom = 1.0f;
  drawPlot();
  finishRedraw(v);
  bool showStatus = true;
  for (;;) {
    if (showStatus) view::drawStatus(v);
    showStatus = true;
    const int32_t k = readKey();
    switch (k) {
      case key::kRight:
      case key::kLeft:
      case kShiftRight:
      case kShiftLeft:
      case key::kCtrlRight:
      case key::kCtrlLeft:
        moveCursor(v, k);
        break;
      case key::kDown: zoomIn(v); break;
      case key::kUp: zoomOut(v); break;
      case 'E':
      case 'e':
        showStatus = editChannel(v);
        break;
      case 'D':
      case 'd':
      case '*':
        if (!view::printTheScreen(v)) {
          setVideoMode(kTextMode, 0);
          changed = v.changed;
          return;
        }
        break;
      case key::alt('Y'): setContent(v, 0.0f); break;
      case key::kEnter:
      case key::kEsc:
      case key::kF10:
        setVideoMode(kTextMode, 0);
        changed = v.changed;
        return;
      default:
        showStatus = false;
        break;
    }
  }
}

}  // namespace qfv
