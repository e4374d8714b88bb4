// Adapter set-up and the drawing primitives of the plot: lines, the curve step, the label
// font routines and Hercules strings.
#include <gtest/gtest.h>

#include <set>
#include <utility>
#include <vector>

#include "console/bios.h"
#include "dialogs/working_forms.h"
#include "state/state.h"
#include "display/adapter.h"
#include "platform/pc.h"
#include "platform/video.h"
#include "tests/support/session.h"

namespace qfv {
namespace {

using Points = std::set<std::pair<int, int>>;

// Scans the whole screen for any non-zero colour, so a stray pixel anywhere fails a comparison.
Points litPixels() {
  Points p;
  for (int y = 0; y < videoHeight(); ++y)
    for (int x = 0; x < videoWidth(); ++x)
      if (videoPixel(x, y)) p.insert({x, y});
  return p;
}

// A fresh EGA screen whose colours are plain palette indices.
struct EgaScreen {
  // As a member it is constructed before the constructor body runs, so the options are set on a
  // session that already exists.
  test::Session session;
  EgaScreen() {
    profile.option(19) = 1;
    profile.option(20) = 0;
    setupAdapter();
    setVideoMode(0x10, 0);
  }
};

TEST(SetupAdapter, FrameAndColoursPerAdapter) {
  struct Case {
    int adapter, code;
    int right, top, bottom;
    int spectrum, fit, frame, scale, cursor;
  };
  // The five hex digits of 0x5931F are the colours in column order: 5, 9, 3, 1 and 15. 4095 has no
  // fifth digit and gives 5, 9, 3, 3, 12 instead of its own digits. Adapter 7 is handled like
  // adapter 0, and of 0x10002 only the 2 remains as colour.
  const Case cases[] = {
      {1, 0x5931F, 639, 36, 299, 5, 9, 3, 1, 15}, {1, 4095, 639, 36, 299, 5, 9, 3, 3, 12},
      {0, 1, 639, 18, 179, 1, 1, 1, 1, 1},        {3, 14, 719, 32, 310, 81, 81, 81, 81, 81},
      {2, 14, 639, 36, 359, 14, 14, 14, 14, 14},  {7, 0x10002, 639, 18, 179, 2, 2, 2, 2, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "adapter " << c.adapter << " code " << c.code);
    test::Session s;
    profile.option(19) = c.adapter;
    profile.option(20) = c.code;
    plotState.frameLeft = 0;
    setupAdapter();
    const PlotState& p = plotState;
    EXPECT_EQ(p.frameLeft, 0);
    EXPECT_EQ(p.frameRight, c.right);
    EXPECT_EQ(p.frameTop, c.top);
    EXPECT_EQ(p.frameBottom, c.bottom);
    EXPECT_EQ(p.colSpectrum, c.spectrum);
    EXPECT_EQ(p.colFit, c.fit);
    EXPECT_EQ(p.colFrame, c.frame);
    EXPECT_EQ(p.colScale, c.scale);
    EXPECT_EQ(p.colCursor, c.cursor);
    EXPECT_EQ(plotScreenMode(c.adapter), c.adapter == 1 ? 0x10 : c.adapter == 2 ? 0x40 : c.adapter == 3 ? 0x50 : 6);
  }
}

TEST(HexDigit, DigitsFromTheMostSignificant) {
  struct Case {
    int32_t value, k, digit;
  };
  // Digit 0 is the lowest. The digit at k = 4 keeps everything above it, so 0x1F0000 gives 31, and
  // a negative k gives 0.
  const Case cases[] = {{0x5931F, 4, 5}, {0x5931F, 3, 9}, {0x5931F, 2, 3}, {0x5931F, 1, 1}, {0x5931F, 0, 15},
                        {0x5931F, 5, 0}, {0x5931F, -1, 0}, {0x1F0000, 4, 31}, {4095, 4, 0},  {4095, 2, 15}};
  for (const Case& c : cases) EXPECT_EQ(hexDigit(c.value, c.k), c.digit) << c.value << " digit " << c.k;
}

TEST(Lines, PointsFromTheStartInSteps) {
  struct Case {
    int from, to, step;
    std::vector<int> at;
  };
  // The end point is drawn only if a step lands on it: 5 to 8 by 1 includes 8, 10 to 20 by 3 stops
  // at 19. Equal ends, reversed ends and a step of 0 draw nothing.
  const std::vector<Case> cases = {
      {10, 10, 1, {}}, {10, 20, 3, {10, 13, 16, 19}}, {5, 8, 1, {5, 6, 7, 8}}, {20, 10, 1, {}},
      {0, 9, 5, {0, 5}}, {3, 9, 0, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.from << ".." << c.to << " step " << c.step);
    Points horizontal, vertical;
    for (int v : c.at) {
      horizontal.insert({v, 40});
      vertical.insert({40, v});
    }
    {
      // The inner scope ends this screen before the vertical line gets its own.
      EgaScreen e;
      drawHLine(40, c.from, c.to, c.step, 2);
      EXPECT_EQ(litPixels(), horizontal);
    }
    {
      EgaScreen e;
      drawVLine(40, c.from, c.to, c.step, 2);
      EXPECT_EQ(litPixels(), vertical);
    }
  }
}

TEST(CurveStep, RowsNearEachPointStayInItsColumn) {
  struct Case {
    int a, b;
    Points expected;  // (column offset from px, row)
  };
  // The start row is left out and the end row always drawn in the next column. From 100 to 95 the
  // middle is 97.5, so rows 99 and 98 stay in the first column and 97 to 95 go to the second.
  const std::vector<Case> cases = {
      {100, 95, {{1, 95}, {1, 96}, {1, 97}, {0, 98}, {0, 99}}},
      {95, 100, {{0, 96}, {0, 97}, {1, 98}, {1, 99}, {1, 100}}},
      {50, 50, {{1, 50}}},
      {10, 11, {{1, 11}}},
      {11, 10, {{1, 10}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.a << " -> " << c.b);
    EgaScreen e;
    drawCurveStep(200, c.a, c.b, 9);
    Points expected;
    for (auto [dx, y] : c.expected) expected.insert({200 + dx, y});
    EXPECT_EQ(litPixels(), expected);
    EXPECT_EQ(videoPixel(200 + c.expected.begin()->first, c.expected.begin()->second), 9);
  }
}

// The pixels of label-font glyphs drawn one after the other from x (code 0: a blank cell).
Points glyphsAt(int x, int y, const std::vector<int>& codes) {
  // This screen is gone on return, so callers must collect the expected pixels before they open
  // their own.
  EgaScreen e;
  for (int code : codes) {
    if (code == 0) x += 8;
    else drawGlyph(plotState, code, x, y);
  }
  return litPixels();
}

TEST(NumberLabel, CentredSignedOneDecimalKeptOnScreen) {
  struct Case {
    float value;
    int x;
    int startX;
    std::vector<int> codes;
  };
  // Codes 1 to 9 are digits, 10 is zero, 11 the point and 12 the minus sign. Three glyphs of 8
  // pixels centred on 100 start at 100 - 12 = 88. At the right edge 1000 is moved back to 639 - 32
  // = 607, at the left edge a label starts at 0.
  const std::vector<Case> cases = {
      {2.5f, 100, 88, {2, 11, 5}},   {-10.0f, 100, 88, {12, 1, 10}}, {0.04f, 100, 96, {10}},
      {-0.03f, 100, 96, {10}},       {1000.0f, 636, 607, {1, 10, 10, 10}}, {-5.5f, 3, 0, {12, 5, 11, 5}},
      {400.0f, 300, 288, {4, 10, 10}}, {0.96f, 50, 46, {10}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.value << " at " << c.x);
    const Points expected = glyphsAt(c.startX, 60, c.codes);
    EgaScreen e;
    drawNumberLabel(plotState, c.value, c.x, 60);
    EXPECT_EQ(litPixels(), expected);
  }
}

TEST(Digits, LeadingZerosBlankLastPositionAlwaysDrawn) {
  struct Case {
    float value;
    int n, m;
    std::vector<int> codes;
  };
  // n is the place of the first digit and m the number of places drawn: 4800 with n 4 and m 2
  // shows 4 and 8. A digit is held at 9, as for 123 with n 1.
  const std::vector<Case> cases = {
      {400.0f, 3, 1, {4}},       {400.0f, 3, 3, {4, 10, 10}}, {40.0f, 3, 3, {0, 4, 10}},
      {4800.0f, 4, 2, {4, 8}},   {800.0f, 4, 2, {0, 8}},      {0.0f, 2, 2, {0, 10}},
      {123.0f, 1, 1, {9}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.value << " n " << c.n << " m " << c.m);
    const Points expected = glyphsAt(16, 80, c.codes);
    EgaScreen e;
    drawDigits(plotState, c.value, c.n, c.m, 16, 80);
    EXPECT_EQ(litPixels(), expected);
  }
}

TEST(Glyph, ZeroIsDrawnAsTheDigitZeroAndXAdvancesByEight) {
  // Code 0 is a blank only in the helper; drawGlyph itself must light the same pixels for 0 as for
  // 10.
  const Points zero = glyphsAt(8, 8, {10});
  EgaScreen e;
  int x = 8;
  drawGlyph(plotState, 0, x, 8);
  EXPECT_EQ(x, 16);
  EXPECT_EQ(litPixels(), zero);
  EXPECT_EQ(videoPixel(9, 8), plotState.colScale);
}

TEST(HerculesString, EndsAtTheEndByteOrAfterEightyCharacters) {
  struct Case {
    std::string text;
    std::string shown;
  };
  const std::vector<Case> cases = {
      {std::string("AB") + kHerculesEnd + "CD", "AB"},
      {std::string(100, 'X'), std::string(80, 'X')},
      {"PLAIN", "PLAIN"},
  };
  for (const Case& c : cases) {
    test::Session s;
    setVideoMode(0x50, 0);
    // Rows count from 1 here and from 0 in the session's row(), so row 3 is read back as row(2).
    drawHerculesString(1, 3, c.text);
    std::string row = s.row(2);
    while (!row.empty() && row.back() == ' ') row.pop_back();
    EXPECT_EQ(row, c.shown);
  }
}

}  // namespace
}  // namespace qfv
