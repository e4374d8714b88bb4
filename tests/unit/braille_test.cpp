// Pictures as terminal characters: dot patterns to braille and block glyphs, the colours of a
// cell, and the split of a picture among the cells of the terminal.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/terminal/braille.h"
#include "dialogs/working_forms.h"
#include "platform/terminal/picture_layout.h"

namespace qfv::term {
namespace {

// An image from rows of digits / letters (hex palette indices).
IndexedImage imageOf(const std::vector<std::string>& rows) {
  IndexedImage image;
  // The first row fixes the width, so no later row may be longer. A digit is its own palette
  // index: 'E' is stored as 14.
  image.resize(static_cast<int>(rows[0].size()), static_cast<int>(rows.size()));
  for (size_t y = 0; y < rows.size(); ++y)
    for (size_t x = 0; x < rows[y].size(); ++x)
      image.row(static_cast<int>(y))[x] = static_cast<uint8_t>(std::stoi(std::string(1, rows[y][x]), nullptr, 16));
  return image;
}

// Converts the image as one single cell, so the pixel size of the image decides how many pixels
// fall on each dot.
PictureCell whole(const IndexedImage& image, CellShape shape) {
  return convertCell(image, Span{0, image.width}, Span{0, image.height}, shape);
}

// Dot n is bit n - 1 above U+2800: corners "11" and "11" set dots 1, 4, 7 and 8, which is 0x01 +
// 0x08 + 0x40 + 0x80 = 0xC9. A cell without dots is expected as a plain space, not as U+2800.
TEST(BrailleCells, DotPatternsGiveTheirBrailleCharacters) {
  struct Case {
    std::vector<std::string> pixels;  // 2 x 4
    char32_t glyph;
  };
  // Dots 1 2 3 7 down the left column, 4 5 6 8 down the right.
  const Case cases[] = {
      {{"10", "00", "00", "00"}, U'\u2801'}, {{"00", "10", "00", "00"}, U'\u2802'},
      {{"00", "00", "10", "00"}, U'\u2804'}, {{"00", "00", "00", "10"}, U'\u2840'},
      {{"01", "00", "00", "00"}, U'\u2808'}, {{"00", "01", "00", "00"}, U'\u2810'},
      {{"00", "00", "01", "00"}, U'\u2820'}, {{"00", "00", "00", "01"}, U'\u2880'},
      {{"11", "00", "00", "11"}, U'\u28C9'}, {{"10", "10", "10", "00"}, U'\u2807'},
      {{"00", "00", "00", "00"}, U' '},
  };
  for (const Case& c : cases) {
    PictureCell cell = whole(imageOf(c.pixels), CellShape::kBraille);
    EXPECT_EQ(cell.glyph, c.glyph) << c.pixels[0] << "/" << c.pixels[1] << "/" << c.pixels[2] << "/" << c.pixels[3];
  }
}

// The same 2 x 2 pixels go through both shapes. Quadrants tell a left column from a right one,
// while ASCII gives '|' for either.
TEST(BrailleCells, QuadrantAndAsciiShapes) {
  struct Case {
    std::vector<std::string> pixels;  // 2 x 2
    char32_t quadrant;
    char32_t ascii;
  };
  const Case cases[] = {
      {{"10", "00"}, U'\u2598', U'`'}, {{"01", "00"}, U'\u259D', U'\''}, {{"00", "10"}, U'\u2596', U','},
      {{"00", "01"}, U'\u2597', U'.'}, {{"11", "00"}, U'\u2580', U'"'},  {{"00", "11"}, U'\u2584', U'_'},
      {{"10", "10"}, U'\u258C', U'|'}, {{"01", "01"}, U'\u2590', U'|'},  {{"10", "01"}, U'\u259A', U'\\'},
      {{"01", "10"}, U'\u259E', U'/'},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(whole(imageOf(c.pixels), CellShape::kQuadrants).glyph, c.quadrant) << c.pixels[0] << "/" << c.pixels[1];
    EXPECT_EQ(whole(imageOf(c.pixels), CellShape::kAscii).glyph, c.ascii) << c.pixels[0] << "/" << c.pixels[1];
  }
}

// Two pixels never need more than two colours, so nothing is lost here: "2" over "6" becomes a
// lower half block in 6 on a background of 2. Equal halves leave a blank whose two colours are the
// same.
TEST(BrailleCells, HalfBlocks) {
  struct Case {
    std::vector<std::string> pixels;  // 1 x 2
    char32_t glyph;
    int foreground;
    int background;
  };
  // Each half shows its own colour; of two, the lower index is the background.
  const Case cases[] = {
      {{"4", "0"}, U'\u2580', 4, 0}, {{"0", "4"}, U'\u2584', 4, 0}, {{"9", "9"}, U' ', 9, 9}, {{"2", "6"}, U'\u2584', 6, 2},
  };
  for (const Case& c : cases) {
    PictureCell cell = whole(imageOf(c.pixels), CellShape::kHalfBlocks);
    EXPECT_EQ(cell.glyph, c.glyph) << c.pixels[0] << "/" << c.pixels[1];
    EXPECT_EQ(cell.foreground, c.foreground) << c.pixels[0] << "/" << c.pixels[1];
    EXPECT_EQ(cell.background, c.background) << c.pixels[0] << "/" << c.pixels[1];
  }
}

// A cell has one foreground and one background, so the commoner colour becomes the background and
// the other pixels become dots. The cases cover the tie, the single colour and the third colour.
TEST(BrailleCells, ColoursOfACell) {
  struct Case {
    const char* what;
    std::vector<std::string> pixels;
    char32_t glyph;
    int foreground;
    int background;
  };
  // In the last case 0 fills five pixels, 2 fills two and 1 fills one: 0 is the background, 2 the
  // foreground, and the lone 1 still sets dot 1 but is drawn in 2.
  const Case cases[] = {
      {"one dot in colour 5 on blue", {"51", "11", "11", "11"}, U'\u2801', 5, 1},
      {"a filled cell is a blank in its colour", {"EE", "EE", "EE", "EE"}, U' ', 14, 14},
      {"the minority forms the dots", {"33", "30", "33", "33"}, U'\u2810', 0, 3},
      {"equal halves put the dots on the higher index", {"27", "27", "27", "27"}, U'\u28B8', 7, 2},
      {"a third colour still sets dots, drawn in the second", {"10", "20", "20", "00"}, U'\u2807', 2, 0},
  };
  for (const Case& c : cases) {
    PictureCell cell = whole(imageOf(c.pixels), CellShape::kBraille);
    EXPECT_EQ(cell.glyph, c.glyph) << c.what;
    EXPECT_EQ(cell.foreground, c.foreground) << c.what;
    EXPECT_EQ(cell.background, c.background) << c.what;
  }
}

TEST(BrailleCells, LargerCellsGroupPixelsIntoDots) {
  // 4 x 8 pixels: each dot covers 2 x 2; one pixel anywhere in a dot's square sets it.
  IndexedImage image = imageOf({"0000", "0000", "0001", "0000", "0000", "0000", "1000", "0000"});
  // Pixel (3, 2) falls in the right column, second dot row, which is dot 5 (0x10); pixel (0, 6)
  // falls in the left column, fourth dot row, which is dot 7 (0x40).
  EXPECT_EQ(whole(image, CellShape::kBraille).glyph, U'\u2850');  // dots 5 and 7
}

// Checks that spans leave no gap, end exactly at the source's edge and differ in length by at most
// one pixel. For 200 into 23 the shortest is 8, so 16 spans of 9 and 7 of 8 make up the 200.
TEST(PictureLayout, SplitsCoverTheSourceEvenly) {
  struct Case {
    int source;
    int count;
  };
  for (const Case c : {Case{200, 23}, Case{640, 80}, Case{350, 25}, Case{720, 96}, Case{350, 29}, Case{5, 8}}) {
    std::vector<Span> parts = splitEvenly(c.source, c.count);
    ASSERT_EQ(static_cast<int>(parts.size()), c.count);
    // With fewer pixels than parts, as in 5 into 8, a span still needs one pixel, so neighbours
    // have to share pixels.
    const int shortest = c.source >= c.count ? c.source / c.count : 1;
    int covered = 0;
    for (const Span& p : parts) {
      EXPECT_LE(p.begin, covered) << c.source << " into " << c.count;  // no pixel is skipped
      EXPECT_GE(p.end - p.begin, shortest);
      EXPECT_LE(p.end - p.begin, shortest + 1);
      covered = p.end;
    }
    EXPECT_EQ(covered, c.source);
    // Sharing is allowed only when enlarging; otherwise each span must start where the one before
    // it ended.
    if (c.source >= c.count) {
      for (size_t i = 1; i < parts.size(); ++i) EXPECT_EQ(parts[i].begin, parts[i - 1].end);
    }
  }
}

// One-pixel lines are the hardest thing to keep when 8 x 8 or 8 x 9 pixels shrink to a cell. A
// horizontal line at row 100 and a vertical one at column 321 must light exactly the cells they
// cross and leave the rest blank.
TEST(PictureLayout, ThinLinesOfA640x200PictureSurviveIn80x23Cells) {
  IndexedImage image;
  image.resize(640, 200);
  for (int x = 0; x < 640; ++x) image.row(100)[x] = 1;
  for (int y = 0; y < 200; ++y) image.row(y)[321] = 1;
  std::vector<Span> columns = splitEvenly(640, 80);
  std::vector<Span> rows = splitEvenly(200, 23);
  std::vector<PictureCell> cells;
  convertCells(image, columns, rows, CellShape::kBraille, cells);
  ASSERT_EQ(cells.size(), 80u * 23u);
  // 2300 / 200 is cut to 11; the next assertion confirms that this span really holds pixel row
  // 100.
  const int lineRow = 100 * 23 / 200;  // the cell row whose pixels include row 100
  ASSERT_TRUE(rows[lineRow].begin <= 100 && 100 < rows[lineRow].end);
  for (int r = 0; r < 23; ++r) {
    for (int c = 0; c < 80; ++c) {
      const PictureCell& cell = cells[static_cast<size_t>(r * 80 + c)];
      // Columns are 8 pixels wide, so 321 / 8 puts the vertical line in cell 40, at pixel 1 of
      // that cell.
      const bool onLine = r == lineRow || c == 40;
      EXPECT_EQ(cell.glyph != U' ', onLine) << "cell " << c << "," << r;
      if (onLine) {
        EXPECT_EQ(cell.foreground, 1);
      }
    }
  }
  // Column 321 is in the left half of cell 40: its dots run down the left column.
  EXPECT_EQ(cells[40].glyph, U'\u2847');
}

TEST(PictureLayout, AreaKeepsTheScreensShapeAndIsCentred) {
  struct Case {
    int columns;
    int rows;
    PictureArea area;
  };
  // The shape kept is 80 to 25. A terminal of 100 x 30 allows 30 * 80 / 25 = 96 columns, and the 4
  // left over give a margin of 2. In 80 x 40 the 15 spare rows give a top margin of 7, the half
  // row being dropped.
  const Case cases[] = {
      {80, 25, {0, 0, 80, 25}},  {100, 30, {2, 0, 96, 30}}, {160, 25, {40, 0, 80, 25}},
      {80, 40, {0, 7, 80, 25}},  {200, 60, {4, 0, 192, 60}}, {81, 26, {0, 0, 81, 25}},
  };
  for (const Case& c : cases) EXPECT_EQ(pictureArea(c.columns, c.rows), c.area) << c.columns << " x " << c.rows;
}

TEST(PictureLayout, TextRowsAndColumnsOnTheTerminal) {
  for (int r = 0; r < 25; ++r) {
    EXPECT_EQ(terminalRowOfText(r, 25), r);
    EXPECT_EQ(terminalRowOfText(r, 50), 2 * r + 1);
    // The middle of the text row is scaled, not its top: for 30 terminal rows, text row 2 gives 5
    // * 30 / 50 = 3.
    EXPECT_EQ(terminalRowOfText(r, 30), (2 * r + 1) * 30 / 50);
  }
  EXPECT_EQ(terminalColumnOfText(0, 96), 0);
  EXPECT_EQ(terminalColumnOfText(79, 80), 79);
  // Columns scale from their left edge instead: 10 * 96 / 80 = 12, and 79 * 96 / 80 = 94.8 is cut
  // to 94.
  EXPECT_EQ(terminalColumnOfText(10, 96), 12);
  EXPECT_EQ(terminalColumnOfText(79, 96), 94);
}

TEST(PictureLayout, ScalingKeepsPixelsAndThinLines) {
  IndexedImage image = imageOf({"1002", "0300", "0000", "0040"});
  // Doubling: each source pixel becomes a 2 x 2 block.
  std::vector<Span> up = pixelSpans(splitEvenly(4, 4), 2);
  // The fill value 9 occurs nowhere in the source, so a target pixel that was never written shows
  // up.
  std::vector<uint8_t> big(64, 9);
  scaleImage(image, up, up.data(), 8, big.data(), 8);
  for (int y = 0; y < 8; ++y)
    for (int x = 0; x < 8; ++x) {
      EXPECT_EQ(big[static_cast<size_t>(y * 8 + x)], image.at(x / 2, y / 2)) << x << "," << y;
    }
  // Halving: a lone pixel in a 2 x 2 block is kept.
  std::vector<Span> down = splitEvenly(4, 2);
  std::vector<uint8_t> small(4, 9);
  scaleImage(image, down, down.data(), 2, small.data(), 2);
  // The top left block holds 1, 0, 0 and 3 and yields 1; the bottom right one holds a single 4
  // among zeros and keeps it.
  EXPECT_EQ(small, (std::vector<uint8_t>{1, 2, 0, 4}));
}

TEST(PictureLayout, NearestPcColour) {
  EXPECT_EQ(nearestPcColour(0x000000), 0);
  EXPECT_EQ(nearestPcColour(0xAA5500), 6);
  EXPECT_EQ(nearestPcColour(0xFFFFFF), 15);
  // This colour is not in the palette; it lies just beside bright blue, 0x5555FF.
  EXPECT_EQ(nearestPcColour(0x5050F0), 9);
  // Each palette colour must find itself, which would fail if two entries were equal.
  for (int i = 0; i < 16; ++i) EXPECT_EQ(nearestPcColour(pcColourRgb(i)), i);
}

}  // namespace
}  // namespace qfv::term
