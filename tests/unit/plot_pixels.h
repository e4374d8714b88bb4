#pragma once
// Test helpers for the plot pictures: which pixels are lit, in which colour.
#include <set>
#include <utility>
#include <vector>

#include "console/bios.h"
#include "dialogs/working_forms.h"
#include "state/state.h"
#include "display/adapter.h"
#include "platform/video.h"

namespace qfv::test {

using Points = std::set<std::pair<int, int>>;

// Lit pixels of the picture inside [x0, x1) x [y0, y1), of one colour (-1: any).
inline Points litPixels(int colour = -1, int x0 = 0, int y0 = 0, int x1 = 100000, int y1 = 100000) {
  Points p;
  for (int y = std::max(y0, 0); y < std::min(y1, videoHeight()); ++y)
    for (int x = std::max(x0, 0); x < std::min(x1, videoWidth()); ++x) {
      const uint8_t v = videoPixel(x, y);
      if (v != 0 && (colour < 0 || v == colour)) p.insert({x, y});
    }
  return p;
}

// The plot switches of a loaded profile, the whole window of channels first..last.
inline void preparePlot(int adapter, int colourCode, int first, int last) {
  profile.option(19) = adapter;
  profile.option(20) = colourCode;
  PlotState& p = plotState;
  p.showVelocityScale = p.showCountScale = p.drawFrame = 1;
  p.autoScale = 1;
  p.frameLeft = 0;
  p.firstChannel = first;
  p.lastChannel = last;
  setVideoMode(plotScreenMode(adapter), colourCode & 0xFFFF);
}

// Label-font glyphs drawn from x (code 0: a blank cell) on a cleared screen, as the pixels
// they light in the scale colour.
inline Points glyphPixels(int x, int y, const std::vector<int>& codes) {
  for (int code : codes) {
    if (code == 0) x += 8;
    else drawGlyph(plotState, code, x, y);
  }
  return litPixels(plotState.colScale);
}

}  // namespace qfv::test
