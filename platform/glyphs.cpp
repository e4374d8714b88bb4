// Character cells for each height: letters and symbols scaled from their 5 x 8 designs,
// shades, blocks and box-drawing characters built for the cell so that they reach its edges.
#include <algorithm>
#include <array>
#include <vector>

#include "platform/glyphs.h"

namespace qfv {

namespace {

// Arms of a box-drawing character: 0 none, 1 single, 2 double.
struct Arms {
  uint8_t up, down, left, right;
};

// B3h..DAh in code order.
// clang-format off
constexpr Arms kBoxArms[] = {
    {1, 1, 0, 0}, {1, 1, 1, 0}, {1, 1, 2, 0}, {2, 2, 1, 0}, {0, 2, 1, 0}, {0, 1, 2, 0}, {2, 2, 2, 0},
    {2, 2, 0, 0}, {0, 2, 2, 0}, {2, 0, 2, 0}, {2, 0, 1, 0}, {1, 0, 2, 0}, {0, 1, 1, 0}, {1, 0, 0, 1},
    {1, 0, 1, 1}, {0, 1, 1, 1}, {1, 1, 0, 1}, {0, 0, 1, 1}, {1, 1, 1, 1}, {1, 1, 0, 2}, {2, 2, 0, 1},
    {2, 0, 0, 2}, {0, 2, 0, 2}, {2, 0, 2, 2}, {0, 2, 2, 2}, {2, 2, 0, 2}, {0, 0, 2, 2}, {2, 2, 2, 2},
    {1, 0, 2, 2}, {2, 0, 1, 1}, {0, 1, 2, 2}, {0, 2, 1, 1}, {2, 0, 0, 1}, {1, 0, 0, 2}, {0, 1, 0, 2},
    {0, 2, 0, 1}, {2, 2, 1, 1}, {1, 1, 2, 2}, {1, 0, 1, 0}, {0, 1, 0, 1},
};
// clang-format on

// Line positions: single vertical in column 3, double in 2 and 5; horizontal lines in the
// middle row m, doubles in m - 1 and m + 1.
constexpr int kSingleColumn = 3;
constexpr int kLeftColumn = 2;
constexpr int kRightColumn = 5;

class Cell {
 public:
  explicit Cell(int height) : rows_(static_cast<size_t>(height), 0), height_(height) {}
  void set(int x, int y) {
    if (x >= 0 && x < 8 && y >= 0 && y < height_) rows_[static_cast<size_t>(y)] |= static_cast<uint8_t>(0x80 >> x);
  }
  void vertical(int x, int y1, int y2) {
    for (int y = std::min(y1, y2); y <= std::max(y1, y2); ++y) set(x, y);
  }
  void horizontal(int y, int x1, int x2) {
    for (int x = std::min(x1, x2); x <= std::max(x1, x2); ++x) set(x, y);
  }
  const std::vector<uint8_t>& rows() const { return rows_; }

 private:
  std::vector<uint8_t> rows_;
  int height_;
};

// Where a line coming along one axis stops when it meets the arms across it: near and far
// are the two cross lines of a double arm (or the one line of a single arm).
int crossNear(uint8_t arm, int nearLine, int middle) { return arm == 2 ? nearLine : middle; }
int crossFar(uint8_t arm, int farLine, int middle) { return arm == 2 ? farLine : middle; }

void drawBox(Cell& c, Arms a, int height) {
  const int m = height / 2 - 1;
  const int top = m - 1, bottom = m + 1;
  const int last = height - 1;
  // A vertical line on one side of a double arm turns into the cross arm on its own side,
  // runs on to the far cross line when only the other side has one, or meets its partner
  // in the middle.
  auto verticalStop = [&](uint8_t own, uint8_t other, bool upward) {
    int nearRow = upward ? top : bottom;
    int farRow = upward ? bottom : top;
    if (own) return crossNear(own, nearRow, m);
    if (other) return crossFar(other, farRow, m);
    return m;
  };
  auto horizontalStop = [&](uint8_t own, uint8_t other, bool leftward) {
    if (own) return own == 2 ? (leftward ? kLeftColumn : kRightColumn) : kSingleColumn;
    if (other) return other == 2 ? (leftward ? kRightColumn : kLeftColumn) : kSingleColumn;
    return kSingleColumn;
  };
  for (int dir = 0; dir < 2; ++dir) {
    const bool upward = dir == 0;
    const uint8_t arm = upward ? a.up : a.down;
    const int edge = upward ? 0 : last;
    if (arm == 2) {
      c.vertical(kLeftColumn, edge, verticalStop(a.left, a.right, upward));
      c.vertical(kRightColumn, edge, verticalStop(a.right, a.left, upward));
    } else if (arm == 1) {
      int stop = m;
      if (a.left && a.right) stop = crossNear(std::max(a.left, a.right), upward ? top : bottom, m);
      else if (a.left || a.right) stop = crossFar(std::max(a.left, a.right), upward ? bottom : top, m);
      c.vertical(kSingleColumn, edge, stop);
    }
  }
  for (int dir = 0; dir < 2; ++dir) {
    const bool leftward = dir == 0;
    const uint8_t arm = leftward ? a.left : a.right;
    const int edge = leftward ? 0 : 7;
    if (arm == 2) {
      c.horizontal(top, edge, horizontalStop(a.up, a.down, leftward));
      c.horizontal(bottom, edge, horizontalStop(a.down, a.up, leftward));
    } else if (arm == 1) {
      int stop = kSingleColumn;
      uint8_t across = std::max(a.up, a.down);
      if (across == 2 && a.up && a.down) stop = leftward ? kLeftColumn : kRightColumn;
      else if (across == 2) stop = leftward ? kRightColumn : kLeftColumn;
      c.horizontal(m, edge, stop);
    }
  }
}

void drawShadeOrBlock(Cell& c, uint8_t ch, int height) {
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < 8; ++x) {
      bool on = false;
      switch (ch) {
        case 0xB0: on = (y % 2 == 0) ? (x % 4 == 0) : (x % 4 == 2); break;
        case 0xB1: on = (x + y) % 2 == 0; break;
        case 0xB2: on = !((y % 2 == 0) ? (x % 4 == 1) : (x % 4 == 3)); break;
        case 0xDB: on = true; break;
        case 0xDC: on = y >= height / 2; break;
        case 0xDD: on = x < 4; break;
        case 0xDE: on = x >= 4; break;
        case 0xDF: on = y < height / 2; break;
        default: break;
      }
      if (on) c.set(x, y);
    }
  }
}

// Which design rows fill each cell row: 8 rows as they stand, 16 rows doubled, 14 rows with
// the first and last design row single.
int designRowFor(int height, int y) {
  if (height == 8) return y;
  if (height == 16) return y / 2;
  if (y == 0) return 0;
  if (y == 13) return 7;
  return 1 + (y - 1) / 2;
}

std::vector<uint8_t> buildGlyph(int height, uint8_t ch) {
  Cell c(height);
  if (ch >= 0xB3 && ch <= 0xDA) {
    drawBox(c, kBoxArms[ch - 0xB3], height);
  } else if ((ch >= 0xB0 && ch <= 0xB2) || (ch >= 0xDB && ch <= 0xDF)) {
    drawShadeOrBlock(c, ch, height);
  } else {
    for (int y = 0; y < height; ++y) {
      const uint8_t design = glyphDesignRow(ch, designRowFor(height, y));
      for (int col = 0; col < 5; ++col)
        if (design & (0x10 >> col)) c.set(col + 1, y);
    }
  }
  return c.rows();
}

struct GlyphSet {
  explicit GlyphSet(int h) : height(h), data(static_cast<size_t>(256 * h)) {
    for (int ch = 0; ch < 256; ++ch) {
      std::vector<uint8_t> rows = buildGlyph(h, static_cast<uint8_t>(ch));
      std::copy(rows.begin(), rows.end(), data.begin() + ch * h);
    }
  }
  int height;
  std::vector<uint8_t> data;
};

}  // namespace

const uint8_t* glyphRows(int height, uint8_t ch) {
  static const GlyphSet g8(8), g14(14), g16(16);
  const GlyphSet& g = height == 8 ? g8 : (height == 16 ? g16 : g14);
  return g.data.data() + ch * g.height;
}

}  // namespace qfv
