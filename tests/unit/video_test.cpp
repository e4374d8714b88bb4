// The virtual PC's graphics: mode set, pixel colour rules, the Hercules page layout,
// Hercules character cells and BIOS text drawn in the graphics modes.
#include <gtest/gtest.h>

#include "console/bios.h"
#include "dialogs/working_forms.h"
#include "platform/glyphs.h"
#include "platform/pc.h"
#include "platform/screen_image.h"
#include "platform/video.h"
#include "tests/support/session.h"

namespace qfv {
namespace {

TEST(VideoMode, EachModeHasItsPictureAndTextModesClearTheScreen) {
  struct Case {
    int modeByte;
    VideoKind kind;
    int width, height, cellHeight;
  };
  const Case cases[] = {
      {6, VideoKind::kCga, 640, 200, 8},         {0x10, VideoKind::kEga, 640, 350, 14},
      {0x40, VideoKind::kOlivetti, 640, 400, 16}, {0x50, VideoKind::kHercules, 720, 348, 14},
      {3, VideoKind::kText, 640, 400, 16},        {0x51, VideoKind::kText, 640, 400, 16},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.modeByte);
    test::Session s;
    pc().screen.teletype("HELLO");
    setVideoMode(c.modeByte, 0);
    EXPECT_EQ(videoKind(), c.kind);
    EXPECT_EQ(videoWidth(), c.width);
    EXPECT_EQ(videoHeight(), c.height);
    EXPECT_EQ(videoCellHeight(), c.cellHeight);
    EXPECT_FALSE(s.shows("HELLO"));
    EXPECT_EQ(pc().screen.cursorColumn(), 0);
  }
}

TEST(VideoMode, BytesFrom51hSetBiosModeZeroAndThe400LineModeTakesItsColour) {
  test::Session s;
  setVideoMode(0x7F, 0);
  EXPECT_EQ(videoMode(), 0);
  setVideoMode(0x40, 0x1E);
  EXPECT_EQ(videoRgb(1), paletteRgb(0x0E));
  EXPECT_EQ(videoRgb(0), 0x000000u);
}

TEST(PlotPoint, SignedByteColourRules) {
  struct Case {
    int mode;
    int colour;
    uint8_t before;
    uint8_t after;
  };
  // before: the pixel value set up first (with a plain write of that value).
  const Case cases[] = {
      {0x10, 0x0C, 0, 12},  {0x10, 0x3C, 3, 12}, {0x10, 0x8C, 5, 5 ^ 12}, {0x10, 0x80, 7, 7},
      {0x10, 0xFF, 1, 14},  {0x10, 0x4F, 0, 15}, {6, 0x01, 0, 1},        {6, 0x0E, 0, 1},
      {6, 0x81, 1, 0},      {6, 0x00, 1, 0},     {0x50, 0x50, 1, 0},     {0x50, 0x51, 0, 1},
      {0x50, 0x52, 0, 1},   {0x50, 0x54, 1, 0},  {0x50, 0x7F, 1, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "mode " << c.mode << " colour " << c.colour);
    test::Session s;
    setVideoMode(c.mode, 0);
    const int x = 100, y = 77;
    if (c.mode == 0x50) plotPoint(x, y, c.before ? 0x51 : 0x50);
    else plotPoint(x, y, c.before);
    ASSERT_EQ(videoPixel(x, y), c.before);
    plotPoint(x, y, c.colour);
    EXPECT_EQ(videoPixel(x, y), c.after);
    EXPECT_EQ(videoPixel(x + 1, y), 0);
  }
}

TEST(PlotPoint, HerculesColoursLeaveTheBiosPictureAlone) {
  test::Session s;
  setVideoMode(0x10, 0);
  plotPoint(5, 5, 0x51);
  EXPECT_EQ(videoPixel(5, 5), 0);
  EXPECT_NE(video::herculesByte(video::herculesAddress(5, 5)), 0);
}

TEST(HerculesPage, FourBanksOfNinetyBytesARow) {
  struct Case {
    int x, y, address;
  };
  const Case cases[] = {
      {0, 0, 0},           {7, 0, 0},          {8, 0, 1},          {0, 1, 0x2000},
      {0, 2, 0x4000},      {0, 3, 0x6000},     {0, 4, 90},         {719, 347, 0x6000 + 90 * 86 + 89},
      {3, 349, 0x2000 + 90 * 87},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.x << "," << c.y);
    test::Session s;
    setVideoMode(0x50, 0);
    EXPECT_EQ(video::herculesAddress(c.x, c.y), c.address);
    plotPoint(c.x, c.y, 0x51);
    EXPECT_EQ(video::herculesByte(c.address), 0x80 >> (c.x % 8));
    EXPECT_EQ(videoPixel(c.x, c.y), c.y < 348 ? 1 : 0);
  }
}

TEST(HerculesPage, ClearingZeroesThePage) {
  test::Session s;
  setVideoMode(0x50, 0);
  for (int y = 0; y < 348; y += 7) plotPoint(y * 2, y, 0x51);
  clearHerculesPage();
  for (int a = 0; a < 2 * 16383; ++a) ASSERT_EQ(video::herculesByte(a), 0) << a;
}

// The cell's 9 x 14 pixels as rows of '#' and '.'.
std::vector<std::string> herculesCell(int column, int row) {
  std::vector<std::string> rows;
  for (int y = 0; y < 14; ++y) {
    std::string line;
    for (int x = 0; x < 9; ++x) line += videoPixel(9 * (column - 1) + x, 14 * (row - 1) + y) ? '#' : '.';
    rows.push_back(line);
  }
  return rows;
}

TEST(GraphicsChar, NinthColumnRepeatsTheLastOnlyForLineDrawing) {
  struct Case {
    int ch;
    bool joins;
  };
  for (Case c : {Case{0xC4, true}, Case{0xC5, true}, Case{0xDB, true}, Case{'A', false}, Case{0xB3, false},
                 Case{0xE0, false}}) {
    SCOPED_TRACE(c.ch);
    test::Session s;
    setVideoMode(0x50, 0);
    drawGraphicsChar(3, 2, c.ch);
    const uint8_t* glyph = glyphRows(14, static_cast<uint8_t>(c.ch));
    const auto cell = herculesCell(3, 2);
    for (int y = 0; y < 14; ++y) {
      for (int x = 0; x < 8; ++x) EXPECT_EQ(cell[y][x] == '#', (glyph[y] & (0x80 >> x)) != 0);
      EXPECT_EQ(cell[y][8] == '#', c.joins && (glyph[y] & 1) != 0);
    }
    EXPECT_EQ(pc().screen.cell(2, 1).ch, c.ch);
  }
}

TEST(GraphicsChar, HorizontalLinesJoinAcrossCellsAndOnlyTheCellIsReplaced) {
  test::Session s;
  setVideoMode(0x50, 0);
  for (int x = 0; x < 40; ++x) plotPoint(x, 20, 0x51);  // row 20 lies in text row 2
  drawGraphicsChar(1, 2, 0xC4);
  drawGraphicsChar(2, 2, 0xC4);
  drawGraphicsChar(1, 1, 'A');
  int lineRow = -1;
  for (int y = 14; y < 28; ++y)
    if (videoPixel(0, y) && videoPixel(17, y)) lineRow = y;
  ASSERT_GE(lineRow, 0);
  for (int x = 0; x < 18; ++x) EXPECT_EQ(videoPixel(x, lineRow), 1) << x;
  EXPECT_EQ(videoPixel(8, 20), glyphRows(14, 0xC4)[6] & 1);  // inside: the glyph's
  for (int x = 18; x < 40; ++x) EXPECT_EQ(videoPixel(x, 20), 1) << x;  // outside: kept
  for (int y = 0; y < 14; ++y) EXPECT_EQ(videoPixel(8, y), 0) << y;  // 'A' has a dark ninth column
}

TEST(BiosTextInGraphics, DrawnWithTheModesCellAndKeptAsText) {
  struct Case {
    int mode;
    int cellHeight;
    uint8_t attr;
    uint8_t shown;
  };
  for (Case c : {Case{6, 8, 0x07, 1}, Case{0x10, 14, 0x4E, 14}, Case{0x10, 14, 0x07, 7}, Case{0x40, 16, 0x07, 1}}) {
    SCOPED_TRACE(c.mode);
    test::Session s;
    setVideoMode(c.mode, 0);
    setCursor(3, 2);
    writeCell('A', c.attr);
    setCursor(4, 2);
    consoleWrite("B");
    EXPECT_EQ(s.at(3, 2, 2), "AB");
    EXPECT_EQ(s.attrAt(3, 2), c.attr);
    const uint8_t* a = glyphRows(c.cellHeight, 'A');
    for (int y = 0; y < c.cellHeight; ++y)
      for (int x = 0; x < 8; ++x)
        EXPECT_EQ(videoPixel(24 + x, 2 * c.cellHeight + y), (a[y] & (0x80 >> x)) ? c.shown : 0);
    bool anyB = false;
    for (int y = 0; y < c.cellHeight; ++y)
      for (int x = 0; x < 8; ++x) anyB = anyB || videoPixel(32 + x, 2 * c.cellHeight + y) != 0;
    EXPECT_TRUE(anyB);
  }
}

TEST(BiosTextInGraphics, ScrollingMovesThePictureUpOneCellRow) {
  test::Session s;
  setVideoMode(6, 0);
  plotPoint(10, 8 * 24 + 3, 1);
  setCursor(0, 24);
  consoleWrite("\r\n");
  EXPECT_EQ(videoPixel(10, 8 * 23 + 3), 1);
  EXPECT_EQ(videoPixel(10, 8 * 24 + 3), 0);
}

TEST(VideoChanges, VersionAndDirtyRectangleFollowThePixels) {
  test::Session s;
  setVideoMode(0x10, 0);
  VideoRect all = takeVideoDirty();
  EXPECT_EQ(all.right, 640);
  EXPECT_EQ(all.bottom, 350);
  EXPECT_TRUE(takeVideoDirty().empty());
  const uint64_t v = videoVersion();
  plotPoint(10, 20, 1);
  plotPoint(30, 5, 1);
  EXPECT_GT(videoVersion(), v);
  VideoRect r = takeVideoDirty();
  EXPECT_EQ(r.left, 10);
  EXPECT_EQ(r.top, 5);
  EXPECT_EQ(r.right, 31);
  EXPECT_EQ(r.bottom, 21);
  plotPoint(700, 10, 1);  // off the picture: nothing changes
  EXPECT_TRUE(takeVideoDirty().empty());
}

TEST(ScreenImage, TextScreenInSixteenRowCellsAndGraphicsAtTheirResolution) {
  test::Session s;
  setCursor(2, 1);
  writeCell('A', 0x1E);
  RgbImage text = screenImage();
  ASSERT_EQ(text.width, 640);
  ASSERT_EQ(text.height, 400);
  const uint8_t* a = glyphRows(16, 'A');
  auto rgbAt = [](const RgbImage& im, int x, int y) {
    const uint8_t* p = im.rgb.data() + (static_cast<size_t>(y) * static_cast<size_t>(im.width) + static_cast<size_t>(x)) * 3;
    return static_cast<uint32_t>(p[0] << 16 | p[1] << 8 | p[2]);
  };
  for (int y = 0; y < 16; ++y)
    for (int x = 0; x < 8; ++x)
      EXPECT_EQ(rgbAt(text, 16 + x, 16 + y), (a[y] & (0x80 >> x)) ? paletteRgb(0x0E) : paletteRgb(0x01));
  setVideoMode(0x40, 0x0C);
  plotPoint(7, 9, 1);
  RgbImage picture = screenImage();
  ASSERT_EQ(picture.height, 400);
  EXPECT_EQ(rgbAt(picture, 7, 9), paletteRgb(0x0C));
  EXPECT_EQ(rgbAt(picture, 8, 9), 0u);
}

}  // namespace
}  // namespace qfv
