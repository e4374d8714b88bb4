#pragma once
// A window over the text screen: it saves the full-width rows it covers and the cursor in
// buffers from BufArray (a 9-byte header and rows x 160 bytes) and puts them back on close.
#include <cstdint>
#include <string_view>

namespace qfv {

class TextWindow {
 public:
  TextWindow() = default;
  ~TextWindow() { close(); }
  TextWindow(const TextWindow&) = delete;
  TextWindow& operator=(const TextWindow&) = delete;

  // Saves rows top..bottom and the cursor. False (nothing saved) when the buffers cannot be
  // had or the rows are out of range; the window may still be drawn, but close() then leaves
  // the screen as it is.
  bool open(int top, int bottom);
  // Puts the saved rows and the cursor back without giving up the save (to redraw smaller).
  void restoreUnder() const;
  // Restores the screen and releases the buffers; harmless when not open.
  void close();
  bool saved() const { return cells_ != nullptr; }

 private:
  void* header_ = nullptr;  // top, bottom, cursor column, row, shape + 1, then spare bytes
  void* cells_ = nullptr;   // character, attribute for each cell of the saved rows
};

// Drawing helpers on the virtual screen; everything is clipped to the 80 x 25 cells.
void fillCells(int column, int row, int width, uint8_t ch, uint8_t attr);
// Writes at most width characters of text (all of it when width < 0); control characters
// appear as '?'. Returns the column after the last character written.
int putText(int column, int row, std::string_view text, uint8_t attr, int width = -1);
// A double-line frame with a blank inside and an optional title centred in the top line.
void drawBox(int left, int top, int right, int bottom, uint8_t frameAttr, uint8_t insideAttr,
             std::string_view title = {}, uint8_t titleAttr = 0);

}  // namespace qfv
