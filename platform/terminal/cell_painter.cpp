#include "platform/terminal/cell_painter.h"

#include <cwchar>

#include "platform/cp437.h"
#include "platform/terminal/provide_curses.h"
#include "platform/terminal/terminal_colours.h"

namespace qfv::term {

CellPainter::CellPainter(bool utf8) {
  if (has_colors() && start_color() == OK) colours_ = COLORS >= 16 ? 16 : (COLORS >= 8 ? 8 : 0);
  for (int code = 0; code < 256; ++code) {
    auto c = static_cast<uint8_t>(code);
    wchar_t glyph = static_cast<wchar_t>(cp437ToUnicode(c));
    // A glyph the terminal would not draw one column wide would shift the rest of the row.
    if (!utf8 || (glyph >= 0x80 && wcwidth(glyph) != 1)) glyph = static_cast<wchar_t>(asciiFallback(c));
    glyphs_[static_cast<size_t>(code)] = glyph;
  }
}

short CellPainter::pairFor(int foreground, int background) {
  short& pair = pairs_[static_cast<size_t>(foreground * 8 + background)];
  if (pair != 0) return pair;
  // The program uses a handful of attributes; a terminal with too few pairs gets pair 0.
  if (nextPair_ >= COLOR_PAIRS) return 0;
  pair = static_cast<short>(nextPair_++);
  init_pair(pair, static_cast<short>(foreground), static_cast<short>(background));
  return pair;
}

const CellPainter::Style& CellPainter::styleOf(uint8_t attr) {
  Style& style = styles_[attr];
  if (style.ready) return style;
  CellLook look = lookFor(attr, colours_);
  attr_t attrs = A_NORMAL;
  if (look.bold) attrs |= A_BOLD;
  if (look.blink) attrs |= A_BLINK;
  if (look.reverse) attrs |= A_REVERSE;
  style.attrs = static_cast<unsigned>(attrs);
  style.pair = colours_ > 0 ? pairFor(look.foreground, look.background) : 0;
  style.hidden = look.hidden;
  style.ready = true;
  return style;
}

void CellPainter::paint(int y, int x, Cell cell) {
  const Style& style = styleOf(cell.attr);
  wchar_t text[2] = {style.hidden ? L' ' : glyphs_[cell.ch], L'\0'};
  cchar_t cc;
  setcchar(&cc, text, static_cast<attr_t>(style.attrs), style.pair, nullptr);
  // The bottom right cell of the terminal reports an error after drawing; nothing is lost.
  mvadd_wch(y, x, &cc);
}

}  // namespace qfv::term
