#include "platform/terminal/braille.h"

#include <array>

namespace qfv::term {

namespace {

// Braille dots 1-2-3-7 run down the left column, 4-5-6-8 down the right (U+2800 + bits).
constexpr unsigned kBrailleBit[4][2] = {{0x01, 0x08}, {0x02, 0x10}, {0x04, 0x20}, {0x40, 0x80}};

// Quadrants by pattern: bit 0 upper left, 1 upper right, 2 lower left, 3 lower right.
constexpr std::array<char32_t, 16> kQuadrants = {
    U' ',      U'\u2598', U'\u259D', U'\u2580', U'\u2596', U'\u258C', U'\u259E', U'\u259B',
    U'\u2597', U'\u259A', U'\u2590', U'\u259C', U'\u2584', U'\u2599', U'\u259F', U'\u2588',
};
constexpr std::array<char32_t, 4> kHalfBlocks = {U' ', U'\u2580', U'\u2584', U'\u2588'};
constexpr std::array<char32_t, 16> kAsciiShapes = {
    U' ', U'`', U'\'', U'"', U',', U'|', U'/', U'#', U'.', U'\\', U'|', U'#', U'_', U'#', U'#', U'#',
};

// Part i of n of span s, at least one pixel.
Span part(Span s, int i, int n) {
  const int length = s.end - s.begin;
  int begin = s.begin + i * length / n;
  int end = s.begin + (i + 1) * length / n;
  if (end <= begin) end = begin + 1;
  return Span{begin, end};
}

}  // namespace

int dotColumns(CellShape shape) { return shape == CellShape::kHalfBlocks ? 1 : 2; }
int dotRows(CellShape shape) { return shape == CellShape::kBraille ? 4 : 2; }

char32_t cellGlyph(CellShape shape, unsigned dots) {
  if (shape == CellShape::kBraille) {
    unsigned bits = 0;
    for (int r = 0; r < 4; ++r)
      for (int c = 0; c < 2; ++c)
        if (dots & (1u << (r * 2 + c))) bits |= kBrailleBit[r][c];
    return bits == 0 ? U' ' : static_cast<char32_t>(0x2800 + bits);
  }
  if (shape == CellShape::kHalfBlocks) return kHalfBlocks[dots & 0x03];
  const auto& table = shape == CellShape::kQuadrants ? kQuadrants : kAsciiShapes;
  return table[dots & 0x0F];
}

PictureCell convertCell(const IndexedImage& image, Span xs, Span ys, CellShape shape) {
  std::array<int, 16> counts{};
  for (int y = ys.begin; y < ys.end; ++y) {
    const uint8_t* row = image.row(y);
    for (int x = xs.begin; x < xs.end; ++x) ++counts[row[x] & 0x0F];
  }
  // Ties go to the lower index, so equal halves put the dots on the higher colour.
  int background = 0;
  for (int i = 1; i < 16; ++i)
    if (counts[static_cast<size_t>(i)] > counts[static_cast<size_t>(background)]) background = i;
  int foreground = -1;
  for (int i = 0; i < 16; ++i) {
    if (i == background || counts[static_cast<size_t>(i)] == 0) continue;
    if (foreground < 0 || counts[static_cast<size_t>(i)] > counts[static_cast<size_t>(foreground)]) foreground = i;
  }
  PictureCell cell;
  cell.background = static_cast<uint8_t>(background);
  cell.foreground = static_cast<uint8_t>(background);
  if (foreground < 0) return cell;

  const int columns = dotColumns(shape);
  const int rows = dotRows(shape);
  unsigned dots = 0;
  for (int r = 0; r < rows; ++r) {
    const Span dy = part(ys, r, rows);
    for (int c = 0; c < columns; ++c) {
      const Span dx = part(xs, c, columns);
      bool set = false;
      for (int y = dy.begin; y < dy.end && !set; ++y) {
        const uint8_t* row = image.row(y);
        for (int x = dx.begin; x < dx.end; ++x) {
          if ((row[x] & 0x0F) != background) {
            set = true;
            break;
          }
        }
      }
      if (set) dots |= 1u << (r * columns + c);
    }
  }
  cell.glyph = cellGlyph(shape, dots);
  cell.foreground = static_cast<uint8_t>(foreground);
  return cell;
}

void convertCells(const IndexedImage& image, const std::vector<Span>& columns, const std::vector<Span>& rows,
                  CellShape shape, std::vector<PictureCell>& cells) {
  cells.resize(columns.size() * rows.size());
  size_t i = 0;
  for (const Span& ys : rows)
    for (const Span& xs : columns) cells[i++] = convertCell(image, xs, ys, shape);
}

}  // namespace qfv::term
