#pragma once
// The 80 x 25 text screen as terminal cells: only the cells that changed are painted.
#include <array>
#include <cstdint>

#include "platform/terminal/cell_painter.h"
#include "platform/terminal/presenter.h"

namespace qfv::term {

class TextPresenter : public Presenter {
 public:
  explicit TextPresenter(CellPainter& painter) : painter_(painter) {}
  void invalidate() override { valid_ = false; }
  void draw(const Pc& pc, const ScreenPlace& place) override;

 private:
  CellPainter& painter_;
  std::array<std::array<Cell, TextScreen::kColumns>, TextScreen::kRows> shown_{};
  bool valid_ = false;
  uint64_t version_ = 0;
  int cursorVisibility_ = -1;  // what curs_set was last given
};

}  // namespace qfv::term
