// The plot view's operations and drawing on a session of their own, without the console.
#include <gtest/gtest.h>

#include "console/bios.h"
#include "dialogs/working_forms.h"
#include "state/state.h"
#include "display/plot.h"
#include "display/plot_view.h"
#include "tests/support/session.h"
#include "tests/unit/plot_pixels.h"

namespace qfv {
namespace {

using view::CursorMove;
using view::ViewState;

constexpr int kEgaColours = 0x5931F;  // spectrum 5, fit 9, frame 3, scale 1, cursor 15

// A session of n channels of 1000 counts, a 2000-count channel at 700, and zeros from 900 on.
Session ownSession(int n = 1024, int adapter = 1) {
  Session s;
  initSession(s);
  s.profile.option(Option::kGraphicsAdapter) = adapter;
  s.profile.option(Option::kGraphicsColours) = kEgaColours;
  s.spectrum.channelCount = n;
  for (int i = 1; i <= n; ++i) s.spectrum.counts[static_cast<size_t>(i - 1)] = i < 900 ? 1000.0f : 0.0f;
  s.spectrum.counts[699] = 2000.0f;
  PlotState& p = s.plotState;
  p.showVelocityScale = p.showCountScale = p.drawFrame = 1;
  return s;
}

TEST(PlotViewOperations, OpensOnTheWholeSpectrumWithTheAdaptersMode) {
  struct Case {
    int adapter;
    int mode;
    bool hercules;
  };
  for (const Case c : {Case{0, 6, false}, Case{1, 0x10, false}, Case{2, 0x40, false}, Case{3, 0x50, true}}) {
    SCOPED_TRACE(c.adapter);
    Session s = ownSession(1024, c.adapter);
    const ViewState v = view::openView(s);
    EXPECT_EQ(v.mode, c.mode);
    EXPECT_EQ(v.hercules, c.hercules);
    EXPECT_EQ(s.plotState.firstChannel, 1);
    EXPECT_EQ(s.plotState.lastChannel, 1024);
    EXPECT_EQ(v.entryFirst, 1);
    EXPECT_EQ(v.entryLast, 1024);
    EXPECT_EQ(v.cursor, 511);
    EXPECT_FLOAT_EQ(s.plotState.countMax, 2000.0f + 125.0f);
    EXPECT_FLOAT_EQ(v.baseLine, view::computeBaseLine(s.spectrum, 1, 1024));
  }
  // One channel: the cursor is held on it.
  Session one = ownSession(1);
  EXPECT_EQ(view::openView(one).cursor, 1);
}

TEST(PlotViewOperations, ZoomNarrowsAboutTheCursorUntilTwelveChannelsAndWidensBack) {
  Session s = ownSession();
  ViewState v = view::openView(s);
  EXPECT_FALSE(view::zoomOut(s, v));  // already the whole spectrum
  int steps = 0;
  while (view::zoomIn(s, v)) {
    ++steps;
    const int32_t h = static_cast<int32_t>(512.0f / v.zoom);
    EXPECT_EQ(s.plotState.firstChannel, 511 - h - 1) << steps;
    EXPECT_EQ(s.plotState.lastChannel, 511 + h + 1) << steps;
  }
  EXPECT_EQ(steps, 8);
  EXPECT_LT(512.0f / v.zoom, 12.0f);
  while (view::zoomOut(s, v)) ++steps;
  EXPECT_EQ(s.plotState.firstChannel, 1);
  EXPECT_EQ(s.plotState.lastChannel, 1024);
  EXPECT_FLOAT_EQ(v.zoom, 1.0f);
}

TEST(PlotViewOperations, CursorMovesAndTheWindowFollowsAtItsEdges) {
  struct Case {
    const char* what;
    int32_t from;
    bool zoomed;
    CursorMove move;
    int32_t to;
    bool windowMoved;
  };
  const Case cases[] = {
      {"one right", 511, false, CursorMove::kRight, 512, false},
      {"sixteen left", 511, false, CursorMove::kLeft16, 495, false},
      {"held at channel 1", 1, false, CursorMove::kLeft, 1, false},
      {"next non-zero right stops before the zeros", 850, false, CursorMove::kNextRight, 899, false},
      {"next left: 128 back, then on to a non-zero channel", 1000, false, CursorMove::kNextLeft, 873, false},
      {"past a zoomed window's last channel", 0, true, CursorMove::kRight16, 0, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Session s = ownSession();
    ViewState v = view::openView(s);
    if (c.zoomed) view::zoomIn(s, v);
    const int32_t last = s.plotState.lastChannel;
    const int32_t width = last - s.plotState.firstChannel;
    if (c.zoomed) v.cursor = last - 1;
    else v.cursor = c.from;
    EXPECT_EQ(view::moveCursor(s, v, c.move), c.windowMoved);
    if (c.windowMoved) {
      // About the cursor, which stays where it went, held inside the spectrum at its end.
      EXPECT_EQ(v.cursor, last + 15);
      EXPECT_EQ(s.plotState.lastChannel, 1024);
      EXPECT_EQ(s.plotState.lastChannel - s.plotState.firstChannel, width);
    } else {
      EXPECT_EQ(v.cursor, c.to);
    }
  }
}

TEST(PlotViewOperations, EditSetsTheChannelAndRescalesFromTheWholeSpectrum) {
  Session s = ownSession();
  ViewState v = view::openView(s);
  view::zoomIn(s, v);
  v.cursor = 600;
  EXPECT_FALSE(view::setChannelContent(s, v, -1.0f));
  EXPECT_EQ(v.changed, 0);
  EXPECT_EQ(v.cursor, 600);
  EXPECT_FLOAT_EQ(s.spectrum.counts[599], 1000.0f);

  ASSERT_TRUE(view::setChannelContent(s, v, 3000.0f));
  EXPECT_EQ(v.changed, 1);
  EXPECT_EQ(v.cursor, 601);
  EXPECT_FLOAT_EQ(s.spectrum.counts[599], 3000.0f);
  // The range of channels 1..1024 (the 2000 at 700 lies outside the zoomed window), widened by an eighth.
  EXPECT_FLOAT_EQ(s.plotState.countMax, 3000.0f + 250.0f);
  EXPECT_FLOAT_EQ(s.plotState.countMin, 1000.0f - 250.0f);
  EXPECT_EQ(s.plotState.autoScale, 1);
  EXPECT_FLOAT_EQ(v.baseLine, view::computeBaseLine(s.spectrum, s.plotState.firstChannel, s.plotState.lastChannel));

  // At the window's last channel the cursor stays.
  v.cursor = s.plotState.lastChannel;
  ASSERT_TRUE(view::setChannelContent(s, v, 0.0f));
  EXPECT_EQ(v.cursor, s.plotState.lastChannel);
}

TEST(PlotViewOperations, DrawingShowsTheGivenSessionNotTheWorkingOne) {
  test::Session console;
  Session s = ownSession();
  s.plotState.drawFrame = 0;  // points only: no labels, frame or scale
  s.plotState.autoScale = 1;
  s.plotState.firstChannel = 1;
  s.plotState.lastChannel = 1024;
  const PlotState workingBefore = plotState;
  setVideoMode(0x10, kEgaColours & 0xFFFF);
  redrawPlot(s);
  const PlotState& p = s.plotState;
  EXPECT_EQ(p.innerLeft, p.frameLeft);
  const test::Points points = test::litPixels(5);
  EXPECT_EQ(points.count({plotColumn(p, 700.0f), plotRow(p, 2000.0f)}), 1u);
  EXPECT_EQ(points.count({plotColumn(p, 100.0f), plotRow(p, 1000.0f)}), 1u);
  // Nothing right of the last non-zero channel.
  for (auto [x, y] : points) EXPECT_LE(x, plotColumn(p, 899.0f));
  EXPECT_EQ(plotState.firstChannel, workingBefore.firstChannel);
  EXPECT_EQ(plotState.innerLeft, workingBefore.innerLeft);

  // The cursor mark is inverted in place: twice leaves the picture as it was.
  int32_t cursor = 700;
  const test::Points before = test::litPixels();
  toggleCursor(s, cursor);
  EXPECT_NE(test::litPixels(), before);
  toggleCursor(s, cursor);
  EXPECT_EQ(test::litPixels(), before);
}

}  // namespace
}  // namespace qfv
