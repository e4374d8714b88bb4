// Windows with screen save and restore, and the cell drawing they are built from.
#include "console/text_window.h"

#include <algorithm>
#include <cstring>

#include "console/buf_array.h"
#include "platform/pc.h"

namespace qfv {

namespace {

constexpr int kHeaderBytes = 9;
constexpr int kRowBytes = TextScreen::kColumns * 2;

// CP437 double-line frame pieces.
constexpr uint8_t kTopLeft = 0xC9, kTopRight = 0xBB, kBottomLeft = 0xC8, kBottomRight = 0xBC;
constexpr uint8_t kHorizontal = 0xCD, kVertical = 0xBA;

bool onScreen(int column, int row) {
  return column >= 0 && column < TextScreen::kColumns && row >= 0 && row < TextScreen::kRows;
}

// fillCells, putText and drawBox draw through here, so they may be given coordinates off the
// screen.
void put(int column, int row, uint8_t ch, uint8_t attr) {
  if (onScreen(column, row)) pc().screen.writeCell(column, row, ch, attr);
}

}  // namespace

bool TextWindow::open(int top, int bottom) {
  // Puts back what an earlier open() saved before anything new is captured, else this window's old
  // contents would be saved as background.
  close();
  if (top < 0 || bottom >= TextScreen::kRows || top > bottom) return false;
  header_ = bufAllocate(kHeaderBytes);
  if (!header_) return false;
  const int rows = bottom - top + 1;
  // Rows 3 to 21 need 19 x 160 = 3040 bytes.
  cells_ = bufAllocate(rows * kRowBytes);
  if (!cells_) {
    bufRelease(header_);
    return false;
  }
  const TextScreen& s = pc().screen;
  auto* h = static_cast<uint8_t*>(header_);
  std::memset(h, 0, kHeaderBytes);
  h[0] = static_cast<uint8_t>(top);
  h[1] = static_cast<uint8_t>(bottom);
  h[2] = static_cast<uint8_t>(s.cursorColumn());
  h[3] = static_cast<uint8_t>(s.cursorRow());
  // Stored plus one because the shape can be -1, which an unsigned byte cannot hold;
  // restoreUnder() takes the one off again.
  h[4] = static_cast<uint8_t>(s.cursorShape() + 1);
  auto* c = static_cast<uint8_t*>(cells_);
  for (int r = top; r <= bottom; ++r) {
    for (int col = 0; col < TextScreen::kColumns; ++col) {
      const Cell& cell = s.cell(col, r);
      *c++ = cell.ch;
      *c++ = cell.attr;
    }
  }
  return true;
}

void TextWindow::restoreUnder() const {
  if (!cells_) return;
  const auto* h = static_cast<const uint8_t*>(header_);
  const auto* c = static_cast<const uint8_t*>(cells_);
  TextScreen& s = pc().screen;
  // Reads in the order open() wrote: row by row, character before attribute.
  for (int r = h[0]; r <= h[1]; ++r) {
    for (int col = 0; col < TextScreen::kColumns; ++col, c += 2) s.writeCell(col, r, c[0], c[1]);
  }
  s.setCursor(h[2], h[3]);
  s.setCursorShape(static_cast<int>(h[4]) - 1);
}

// The restore reads the buffers, so it comes before their release. Overlapping windows must close
// in reverse order of opening, since each puts back the screen as it found it.
void TextWindow::close() {
  restoreUnder();
  bufRelease(cells_);
  bufRelease(header_);
  cells_ = nullptr;
  header_ = nullptr;
}

void fillCells(int column, int row, int width, uint8_t ch, uint8_t attr) {
  for (int i = 0; i < width; ++i) put(column + i, row, ch, attr);
}

int putText(int column, int row, std::string_view text, uint8_t attr, int width) {
  const size_t n = width < 0 ? text.size() : std::min(text.size(), static_cast<size_t>(width));
  for (size_t i = 0; i < n; ++i) {
    // Unsigned, so that code page characters from 0x80 up pass instead of counting as below 0x20.
    auto ch = static_cast<uint8_t>(text[i]);
    put(column + static_cast<int>(i), row, (ch < 0x20 || ch == 0x7F) ? '?' : ch, attr);
  }
  // Clipped characters count too, so a following text keeps its place.
  return column + static_cast<int>(n);
}

void drawBox(int left, int top, int right, int bottom, uint8_t frameAttr, uint8_t insideAttr,
             std::string_view title, uint8_t titleAttr) {
  const int width = right - left - 1;
  for (int r = top; r <= bottom; ++r) {
    const bool edge = r == top || r == bottom;
    put(left, r, r == top ? kTopLeft : r == bottom ? kBottomLeft : kVertical, frameAttr);
    fillCells(left + 1, r, width, edge ? kHorizontal : ' ', edge ? frameAttr : insideAttr);
    put(right, r, r == top ? kTopRight : r == bottom ? kBottomRight : kVertical, frameAttr);
  }
  if (!title.empty() && width > 0) {
    // A title longer than the inside is cut. Columns 2 and 77 leave width 74, so a 10-character
    // title starts at column 35; an odd spare cell falls on the right.
    const int n = std::min(static_cast<int>(title.size()), width);
    putText(left + 1 + (width - n) / 2, top, title, titleAttr, n);
  }
}

}  // namespace qfv
