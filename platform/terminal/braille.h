#pragma once
// A picture as terminal characters: each cell shows a small grid of dots (2 x 4 braille
// dots, 2 x 2 block quadrants, 1 x 2 half blocks, or 2 x 2 ASCII shapes) in two colours: the cell's most
// frequent colour as background, the most frequent of the others as the dots' colour.
// Pure, so it is checked and timed without a terminal.
#include <cstdint>
#include <vector>

#include "platform/terminal/picture_layout.h"

namespace qfv::term {

// Half blocks are in the PC's own character set, so consoles without braille or quadrant
// glyphs (the Linux console) still have them.
enum class CellShape { kBraille, kQuadrants, kHalfBlocks, kAscii };

struct PictureCell {
  char32_t glyph = U' ';
  uint8_t foreground = 0;  // palette indices of the picture
  uint8_t background = 0;
  bool operator==(const PictureCell&) const = default;
};

// Dots across and down one cell.
int dotColumns(CellShape shape);
int dotRows(CellShape shape);

// The character for a dot pattern: bit (row x dotColumns + column) is the dot at that column
// and row; no dot is a blank.
char32_t cellGlyph(CellShape shape, unsigned dots);

// The cell showing the pixels xs x ys of the image. A dot is set when any pixel under it
// differs from the background; a cell of one colour is a blank in that colour.
PictureCell convertCell(const IndexedImage& image, Span xs, Span ys, CellShape shape);

// Every cell, row after row: columns[i] and rows[j] are the pixels of cell (i, j).
void convertCells(const IndexedImage& image, const std::vector<Span>& columns, const std::vector<Span>& rows,
                  CellShape shape, std::vector<PictureCell>& cells);

}  // namespace qfv::term
