// Character glyphs: distinct printable shapes, box-drawing lines that meet the cell edges.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "platform/glyphs.h"
#include "dialogs/working_forms.h"

namespace qfv {
namespace {

// Cell heights in pixel rows; every test below runs for each of them, and all cells are eight
// pixels wide.
constexpr int kHeights[] = {8, 14, 16};

// A glyph is one byte per row with the leftmost pixel in the top bit, so column 0 tests 0x80 and
// column 7 tests 0x01. Columns outside 0 to 7 have no bit.
bool columnSetSomewhere(int height, uint8_t ch, int column) {
  const uint8_t* g = glyphRows(height, ch);
  for (int y = 0; y < height; ++y)
    if (g[y] & (0x80 >> column)) return true;
  return false;
}

bool rowSet(int height, uint8_t ch, int row) { return glyphRows(height, ch)[row] != 0; }

TEST(Glyphs, PrintableCharactersAreDistinctAndVisible) {
  for (int h : kHeights) {
    SCOPED_TRACE(h);
    // Shapes kept as strings: g++ 12 at -O3 misreads the three-way compare of byte vectors.
    std::set<std::string> seen;
    // Codes 0 and 255 are left out. Of the rest, only the space may be blank, and only 0x21 to
    // 0x7E must differ from each other; the set starts empty for each height.
    for (int ch = 1; ch < 255; ++ch) {
      const uint8_t* g = glyphRows(h, static_cast<uint8_t>(ch));
      std::vector<uint8_t> rows(g, g + h);
      if (ch == ' ') {
        EXPECT_EQ(rows, std::vector<uint8_t>(static_cast<size_t>(h), 0));
        continue;
      }
      EXPECT_NE(rows, std::vector<uint8_t>(static_cast<size_t>(h), 0)) << ch;
      if (ch >= 0x21 && ch <= 0x7E) {
        EXPECT_TRUE(seen.insert(std::string(rows.begin(), rows.end())).second) << "duplicate shape for " << ch;
      }
    }
  }
}

TEST(Glyphs, BoxDrawingArmsReachTheEdgesTheyPointTo) {
  struct Case {
    uint8_t ch;
    bool up, down, left, right;
  };
  // The flags are compared for equality, so a false one matters too: 0xB3 must leave columns 0 and
  // 7 blank, or it would touch the cells beside it.
  const Case cases[] = {
      {0xB3, true, true, false, false}, {0xC4, false, false, true, true}, {0xC5, true, true, true, true},
      {0xDA, false, true, false, true}, {0xD9, true, false, true, false}, {0xC9, false, true, false, true},
      {0xBC, true, false, true, false}, {0xCD, false, false, true, true}, {0xBA, true, true, false, false},
      {0xD8, true, true, true, true},   {0xD7, true, true, true, true},   {0xC3, true, true, false, true},
      {0xB5, true, true, true, false},  {0xDF, true, false, true, true},  {0xDB, true, true, true, true},
  };
  for (int h : kHeights) {
    for (const Case& c : cases) {
      // The cast prints the code as a number; a uint8_t would be streamed as a character.
      SCOPED_TRACE(testing::Message() << "height " << h << " char " << int(c.ch));
      EXPECT_EQ(rowSet(h, c.ch, 0), c.up);
      EXPECT_EQ(rowSet(h, c.ch, h - 1), c.down);
      EXPECT_EQ(columnSetSomewhere(h, c.ch, 0), c.left);
      EXPECT_EQ(columnSetSomewhere(h, c.ch, 7), c.right);
    }
  }
}

TEST(Glyphs, DoubleCornersAreClosedPaths) {
  // The double top-left corner: every set pixel has a set neighbour on two sides, so the
  // two lines turn without gaps or stubs.
  for (int h : kHeights) {
    const uint8_t* g = glyphRows(h, 0xC9);
    auto at = [&](int x, int y) { return x >= 0 && x < 8 && y >= 0 && y < h && (g[y] & (0x80 >> x)); };
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < 8; ++x) {
        if (!at(x, y)) continue;
        // A side on the cell's edge counts as a neighbour because the line runs on into the next
        // cell: a pixel at x = 7 with only x = 6 set beside it scores 2. A score of 1 is a loose
        // end, 3 a branch.
        int neighbours = (at(x - 1, y) || x == 0) + (at(x + 1, y) || x == 7) + (at(x, y - 1) || y == 0) +
                         (at(x, y + 1) || y == h - 1);
        EXPECT_EQ(neighbours, 2) << "height " << h << " at " << x << "," << y;
      }
  }
}

}  // namespace
}  // namespace qfv
