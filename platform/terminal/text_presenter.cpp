#include "platform/terminal/text_presenter.h"

#include "platform/terminal/provide_curses.h"

namespace qfv::term {

void TextPresenter::draw(const Pc& pc, const ScreenPlace& place) {
  const TextScreen& screen = pc.screen;
  if (valid_ && screen.version() == version_) return;
  for (int row = 0; row < TextScreen::kRows; ++row) {
    for (int column = 0; column < TextScreen::kColumns; ++column) {
      const Cell& cell = screen.cell(column, row);
      Cell& shown = shown_[static_cast<size_t>(row)][static_cast<size_t>(column)];
      if (valid_ && shown == cell) continue;
      painter_.paint(place.originY + row, place.originX + column, cell);
      shown = cell;
    }
  }
  // Shape 1 is the underline cursor, 0 hidden, -1 the block.
  int visibility = screen.cursorShape() == 0 ? 0 : (screen.cursorShape() > 0 ? 1 : 2);
  if (!valid_ || visibility != cursorVisibility_) {
    curs_set(visibility);
    cursorVisibility_ = visibility;
  }
  move(place.originY + screen.cursorRow(), place.originX + screen.cursorColumn());
  valid_ = true;
  version_ = screen.version();
}

}  // namespace qfv::term
