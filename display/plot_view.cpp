// The interactive plot view's operations: the channel cursor, zoom and scrolling, channel
// edits. Each change that moves the window or the count range lays the picture out anew.
#include "display/plot_view.h"

#include <algorithm>

#include "display/adapter.h"
#include "display/plot.h"

namespace qfv::view {

namespace {

float& content(Session& s, int32_t channel) {
  return s.spectrum.counts[static_cast<size_t>(std::clamp(channel, 1, kMaxChannels) - 1)];
}

// The layout of a redraw that keeps the count range it has, and the base line of its window.
void layOutKeepingRange(Session& s, ViewState& v) {
  PlotState& p = s.plotState;
  // Off for this one layout, so the count range stays as the caller left it; setChannelContent
  // relies on that after computing its own.
  p.autoScale = 0;
  layOutPlot(s);
  p.autoScale = 1;
  v.cursor = std::clamp(v.cursor, p.firstChannel, p.lastChannel);
  v.baseLine = computeBaseLine(s.spectrum, p.firstChannel, p.lastChannel);
}

// The window about the cursor for the zoom, held inside the spectrum.
void rewindow(Session& s, ViewState& v) {
  PlotState& p = s.plotState;
  const int32_t n = viewChannels(s.spectrum);
  // Half width, truncated: 512 channels at zoom 1/0.6 give 153. About channel 100 the window is
  // -54..254, which the shift below moves to 1..309, its width kept.
  const int32_t h = static_cast<int32_t>(static_cast<float>(n / 2) / v.zoom);
  p.firstChannel = v.cursor - h - 1;
  p.lastChannel = v.cursor + h + 1;
  if (p.firstChannel < 1) {
    p.lastChannel = p.lastChannel - p.firstChannel + 1;
    p.firstChannel = 1;
  }
  // Tested after the left edge, because that shift can push the right end past n; a window wider
  // than the spectrum ends as 1..n.
  if (p.lastChannel > n) {
    p.firstChannel = p.firstChannel - p.lastChannel + n;
    p.lastChannel = n;
    if (p.firstChannel < 1) p.firstChannel = 1;
  }
  // At full width the zoom returns to 1, so the next zoomIn starts from the whole spectrum.
  if (p.firstChannel == 1 && p.lastChannel == n) v.zoom = 1.0f;
  layOutKeepingRange(s, v);
}

}  // namespace

ViewState openView(Session& s) {
  PlotState& p = s.plotState;
  ViewState v;
  v.mode = plotScreenMode(s.profile.option(Option::kGraphicsAdapter));
  v.hercules = v.mode == 0x50;
  p.autoScale = 1;
  p.firstChannel = 1;
  p.lastChannel = viewChannels(s.spectrum);
  v.entryFirst = p.firstChannel;
  v.entryLast = p.lastChannel;
  v.cursor = (p.lastChannel - p.firstChannel) / 2;
  layOutPlot(s);
  v.cursor = std::clamp(v.cursor, p.firstChannel, p.lastChannel);
  v.baseLine = computeBaseLine(s.spectrum, p.firstChannel, p.lastChannel);
  return v;
}

bool moveCursor(Session& s, ViewState& v, CursorMove move) {
  const PlotState& p = s.plotState;
  const int32_t n = viewChannels(s.spectrum);
  int32_t c = std::clamp(v.cursor, p.firstChannel, p.lastChannel);
  switch (move) {
    case CursorMove::kRight: c += 1; break;
    case CursorMove::kLeft: c -= 1; break;
    case CursorMove::kRight16: c += 16; break;
    case CursorMove::kLeft16: c -= 16; break;
    case CursorMove::kNextRight:
      // Jumps first, then walks back: from channel 10 the first one tested is 137, or n if that is
      // nearer, so the farthest non-zero channel in reach wins, not the nearest.
      c = std::min(c + 128, n + 1);
      do --c;
      while (c > 1 && content(s, c) == 0.0f);
      break;
    case CursorMove::kNextLeft:
      c = std::max(c - 128, 0);
      do ++c;
      while (c < n && content(s, c) == 0.0f);
      break;
  }
  v.cursor = c;
  // Reaching an edge channel moves the window, unless the spectrum ends there. The cursor may
  // still lie outside the spectrum here; layOutKeepingRange clamps it.
  if ((c <= p.firstChannel && p.firstChannel != 1) || (c >= p.lastChannel && p.lastChannel != n)) {
    rewindow(s, v);
    return true;
  }
  v.cursor = std::clamp(v.cursor, p.firstChannel, p.lastChannel);
  return false;
}

bool zoomIn(Session& s, ViewState& v) {
  // The half width before the step must be at least 12: 512 channels allow six steps, down to a
  // window of 25.
  if (static_cast<float>(viewChannels(s.spectrum) / 2) / v.zoom < 12.0f) return false;
  v.zoom = v.zoom / 0.6f;
  rewindow(s, v);
  return true;
}

bool zoomOut(Session& s, ViewState& v) {
  const PlotState& p = s.plotState;
  if (p.firstChannel == 1 && p.lastChannel == viewChannels(s.spectrum)) return false;
  if (v.zoom > 1.0f) v.zoom = 0.6f * v.zoom;
  rewindow(s, v);
  return true;
}

bool setChannelContent(Session& s, ViewState& v, float value) {
  if (value < 0.0f) return false;
  PlotState& p = s.plotState;
  content(s, v.cursor) = value;
  v.changed = 1;
  if (v.cursor < p.lastChannel) ++v.cursor;
  // Taken over the window the view opened with, not the zoomed one, and before the layout, which
  // keeps the range it finds.
  computeCountRange(p, s.spectrum, v.entryFirst, v.entryLast);
  layOutKeepingRange(s, v);
  return true;
}

}  // namespace qfv::view
