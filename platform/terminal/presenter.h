#pragma once
// Shows one kind of video state on the terminal. The front end picks the presenter for the
// current video mode (text cells now; a picture presenter for the graphics modes can sit
// beside it) and tells it where the PC screen sits on the terminal.
#include "platform/pc.h"

namespace qfv::term {

struct ScreenPlace {
  int originX = 0;  // terminal column of the PC screen's left edge
  int originY = 0;  // terminal row of its top edge
  int width = 0;    // the terminal's size
  int height = 0;
};

class Presenter {
 public:
  virtual ~Presenter() = default;
  // Forgets what the terminal shows, so the next draw paints everything.
  virtual void invalidate() = 0;
  // Paints onto the curses screen what changed since the last draw and places the cursor;
  // the front end refreshes the terminal afterwards.
  virtual void draw(const Pc& pc, const ScreenPlace& place) = 0;
};

}  // namespace qfv::term
