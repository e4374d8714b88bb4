/*
 * Arithmetic for placing a PC picture on a terminal, without any state. pictureArea chooses the
 * cells to cover, splitEvenly and pixelSpans map cells or raster pixels back to ranges of source
 * pixels, and scaleImage samples the source through those ranges. The remaining functions place
 * text rows and columns over the same area and translate colours.
 */
#include "platform/terminal/picture_layout.h"

#include <algorithm>

#include "platform/text_screen.h"

namespace qfv::term {

namespace {

// The sixteen colours of the PC's text attributes and its 16-colour graphics mode.
constexpr std::array<uint32_t, 16> kPcColours = {
    0x000000, 0x0000AA, 0x00AA00, 0x00AAAA, 0xAA0000, 0xAA00AA, 0xAA5500, 0xAAAAAA,
    0x555555, 0x5555FF, 0x55FF55, 0x55FFFF, 0xFF5555, 0xFF55FF, 0xFFFF55, 0xFFFFFF,
};

}  // namespace

std::vector<Span> splitEvenly(int source, int count) {
  std::vector<Span> parts;
  if (count <= 0 || source <= 0) return parts;
  parts.reserve(static_cast<size_t>(count));
  const int64_t s = source;
  // Each end is computed like the next begin, so shrinking leaves no gaps: 10 pixels in 4 parts
  // cut at 0, 2, 5, 7, 10. Enlarging 3 pixels to 5 parts gives empty ranges, widened to one pixel:
  // 0, 0, 1, 1, 2.
  for (int64_t i = 0; i < count; ++i) {
    int begin = static_cast<int>(i * s / count);
    int end = static_cast<int>((i + 1) * s / count);
    if (end <= begin) end = begin + 1;
    parts.push_back(Span{begin, std::min(end, source)});
  }
  return parts;
}

std::vector<Span> pixelSpans(const std::vector<Span>& cells, int cellPixels) {
  std::vector<Span> spans;
  spans.reserve(cells.size() * static_cast<size_t>(std::max(cellPixels, 0)));
  for (const Span& cell : cells) {
    // The parts count from the cell's own start, hence the shift: cell 10..13 at 2 pixels becomes
    // 10..11 and 11..13.
    for (const Span& part : splitEvenly(cell.end - cell.begin, cellPixels))
      spans.push_back(Span{cell.begin + part.begin, cell.begin + part.end});
  }
  return spans;
}

void scaleImage(const IndexedImage& source, const std::vector<Span>& xs, const Span* ys, int rowCount, uint8_t* out,
                int stride) {
  for (int j = 0; j < rowCount; ++j) {
    uint8_t* target = out + static_cast<std::ptrdiff_t>(j) * stride;
    const Span& dy = ys[j];
    // The row above is only reused within one call, so a caller may pass ys from the middle of a
    // list and a fresh buffer.
    if (j > 0 && dy == ys[j - 1]) {
      // Enlarged pictures repeat each row: copy the one just made.
      std::copy(target - stride, target - stride + xs.size(), target);
      continue;
    }
    if (dy.end - dy.begin == 1) {
      const uint8_t* row = source.row(dy.begin);
      for (size_t i = 0; i < xs.size(); ++i) {
        const Span& dx = xs[i];
        // The first pixel is read before any test, so a span must hold at least one pixel.
        uint8_t v = row[dx.begin];
        for (int x = dx.begin + 1; x < dx.end && v == 0; ++x) v = row[x];
        target[i] = v;
      }
      continue;
    }
    for (size_t i = 0; i < xs.size(); ++i) {
      const Span& dx = xs[i];
      uint8_t v = 0;
      // Rows are searched top to bottom, each from left to right, and both loops stop at the first
      // pixel that is not 0.
      for (int y = dy.begin; y < dy.end && v == 0; ++y) {
        const uint8_t* row = source.row(y);
        for (int x = dx.begin; x < dx.end && v == 0; ++x) v = row[x];
      }
      target[i] = v;
    }
  }
}

PictureArea pictureArea(int terminalColumns, int terminalRows) {
  constexpr int kColumns = TextScreen::kColumns;
  constexpr int kRows = TextScreen::kRows;
  PictureArea area;
  // The narrower of the two ratios decides, so nothing is stretched more one way than the other.
  if (static_cast<int64_t>(terminalColumns) * kRows <= static_cast<int64_t>(terminalRows) * kColumns) {
    area.columns = terminalColumns;
    area.rows = terminalColumns * kRows / kColumns;
  } else {
    // A 100 x 30 terminal comes here, as 100 * 25 exceeds 30 * 80: 30 rows, 96 columns, left
    // margin 2.
    area.rows = terminalRows;
    area.columns = terminalRows * kColumns / kRows;
  }
  area.columns = std::max(area.columns, 1);
  area.rows = std::max(area.rows, 1);
  area.left = std::max(0, (terminalColumns - area.columns) / 2);
  area.top = std::max(0, (terminalRows - area.rows) / 2);
  return area;
}

int terminalRowOfText(int pcRow, int areaRows) {
  // Doubling keeps the half row in integers: row 1 on 40 rows has its middle at 1.5 * 40 / 25 =
  // 2.4, so row 2.
  return static_cast<int>((2 * static_cast<int64_t>(pcRow) + 1) * areaRows / (2 * TextScreen::kRows));
}

int terminalColumnOfText(int pcColumn, int areaColumns) {
  return static_cast<int>(static_cast<int64_t>(pcColumn) * areaColumns / TextScreen::kColumns);
}

uint32_t pcColourRgb(int i) { return kPcColours[static_cast<size_t>(i & 0x0F)]; }

uint8_t nearestPcColour(uint32_t rgb) {
  int best = 0;
  long bestDistance = -1;
  for (int i = 0; i < 16; ++i) {
    long d = 0;
    for (int shift = 0; shift <= 16; shift += 8) {
      const long a = static_cast<long>((rgb >> shift) & 0xFF);
      const long b = static_cast<long>((kPcColours[static_cast<size_t>(i)] >> shift) & 0xFF);
      d += (a - b) * (a - b);
    }
    // The strict comparison keeps the lower index on a tie. 0x808080 gives 7, since 0xAA is 42
    // away in each component and 0x55 is 43.
    if (bestDistance < 0 || d < bestDistance) {
      best = i;
      bestDistance = d;
    }
  }
  return static_cast<uint8_t>(best);
}

}  // namespace qfv::term
