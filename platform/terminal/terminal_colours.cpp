/*
 * Splits a text attribute into colours and flags, with bold, reverse and hidden standing in where
 * the terminal has too few colours.
 */
#include "platform/terminal/terminal_colours.h"

namespace qfv::term {

CellLook lookFor(uint8_t attr, int colours) {
  int fg = attr & 0x0F;
  int bg = (attr >> 4) & 0x07;
  CellLook look;
  look.blink = (attr & 0x80) != 0;
  if (colours <= 0) {
    look.foreground = look.background = -1;
    look.reverse = bg != 0;
    look.bold = (fg & 8) != 0;
    look.hidden = fg == 0 && bg == 0;
    return look;
  }
  look.background = ansiColour(bg);
  if (colours >= 16) {
    look.foreground = ansiColour(fg);
  } else {
    // Attribute 0x1E gives foreground 3, background 4 and bold here.
    look.foreground = ansiColour(fg & 7);
    look.bold = (fg & 8) != 0;
  }
  return look;
}

}  // namespace qfv::term
