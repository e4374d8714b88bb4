#pragma once
// The character glyphs of code page 437 for text drawn on the graphics screens: 8 pixels
// wide, 8, 14 or 16 rows high (one byte a row, top row first, bit 7 leftmost). The shapes
// are this program's own: letters and symbols from a 5 x 8 design scaled to the cell,
// shades, blocks and box-drawing characters built for each height so that lines meet the
// cell edges.
#include <cstdint>

namespace qfv {

// The rows of character ch in a cell of the given height (8, 14 or 16; any other height
// gives the 14-row glyph). The pointer stays valid for the whole run.
const uint8_t* glyphRows(int height, uint8_t ch);

// The 5 x 8 design of a character outside the shade, block and box range: row r (0..7) in
// the low five bits, bit 4 leftmost.
uint8_t glyphDesignRow(uint8_t ch, int row);

}  // namespace qfv
