#pragma once
// Paints PC text cells onto the curses screen: the character as its Unicode glyph (or an
// ASCII stand-in), the attribute as a colour pair and video attributes. Needs a running
// curses screen.
#include <array>
#include <cstdint>

#include "platform/text_screen.h"

namespace qfv::term {

class CellPainter {
 public:
  // utf8: the terminal shows UTF-8, so the code page's glyphs can be used.
  explicit CellPainter(bool utf8);
  // Draws one cell at terminal row y, column x.
  void paint(int y, int x, Cell cell);
  int colours() const { return colours_; }

 private:
  struct Style {
    bool ready = false;
    unsigned attrs = 0;  // curses video attributes
    short pair = 0;
    bool hidden = false;
  };
  const Style& styleOf(uint8_t attr);
  short pairFor(int foreground, int background);

  int colours_ = 0;
  std::array<wchar_t, 256> glyphs_{};
  std::array<Style, 256> styles_{};
  std::array<short, 16 * 8> pairs_{};  // 0 = not made yet
  int nextPair_ = 1;
};

}  // namespace qfv::term
