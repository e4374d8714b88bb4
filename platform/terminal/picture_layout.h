#pragma once
// How the adapter's picture sits on the terminal: a copy of its pixels as palette indices,
// the even split of pixels among terminal cells, the area it covers, and where the BIOS text
// rows go. Pure, so the geometry is checked without a terminal.
#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace qfv::term {

// A picture of palette indices, one byte a pixel, row after row.
struct IndexedImage {
  int width = 0;
  int height = 0;
  std::vector<uint8_t> pixels;
  std::array<uint32_t, 16> palette{};  // 0xRRGGBB of each index

  void resize(int w, int h) {
    width = w;
    height = h;
    pixels.assign(static_cast<size_t>(w) * static_cast<size_t>(h), 0);
  }
  uint8_t at(int x, int y) const { return pixels[static_cast<size_t>(y) * static_cast<size_t>(width) + static_cast<size_t>(x)]; }
  uint8_t* row(int y) { return pixels.data() + static_cast<size_t>(y) * static_cast<size_t>(width); }
  const uint8_t* row(int y) const { return pixels.data() + static_cast<size_t>(y) * static_cast<size_t>(width); }
};

// Pixels begin..end - 1.
struct Span {
  int begin = 0;
  int end = 0;
  bool operator==(const Span&) const = default;
};

// [0, source) cut into count consecutive parts that differ in length by one pixel at most;
// with more parts than pixels each part still holds one pixel, so some pixels repeat.
std::vector<Span> splitEvenly(int source, int count);

// The spans of a raster in which each cell is cellPixels pixels: cell i's span cut evenly
// into cellPixels parts, so the raster's cells line up with the cells' spans.
std::vector<Span> pixelSpans(const std::vector<Span>& cells, int cellPixels);

// Fills rowCount rows of a raster (stride bytes a row): pixel (x, y) shows the source pixels
// xs[x] x ys[y], the first of them that is not colour 0 (so thin lines survive shrinking).
void scaleImage(const IndexedImage& source, const std::vector<Span>& xs, const Span* ys, int rowCount, uint8_t* out,
                int stride);

// The terminal cells the picture covers: the 80 x 25 screen enlarged evenly to fill as much
// of the terminal as its shape allows, centred.
struct PictureArea {
  int left = 0;
  int top = 0;
  int columns = 0;
  int rows = 0;
  bool operator==(const PictureArea&) const = default;
};
PictureArea pictureArea(int terminalColumns, int terminalRows);

// Terminal row (from the area's top) that shows text row pcRow: the one holding the middle of
// the text row.
int terminalRowOfText(int pcRow, int areaRows);
// Terminal column (from the area's left) where text starting at pcColumn begins.
int terminalColumnOfText(int pcColumn, int areaColumns);

// The PC colour i (0..15) as 0xRRGGBB.
uint32_t pcColourRgb(int i);
// The PC colour (0..15) nearest to an 0xRRGGBB colour.
uint8_t nearestPcColour(uint32_t rgb);

}  // namespace qfv::term
