#pragma once
// How the terminal shows pictures: sixel graphics when it says it has them, else the kitty
// graphics protocol when it answers that query, else characters (braille dots or block
// quadrants). QFV_GRAPHICS=sixel|kitty|braille|blocks chooses without asking.
#include <optional>
#include <string>
#include <string_view>

#include "platform/terminal/braille.h"

namespace qfv::term {

enum class GraphicsStyle { kSixel, kKitty, kCells };

// The value of QFV_GRAPHICS: "sixel", "kitty", "braille" or "blocks" in any case; else nothing.
struct GraphicsChoice {
  GraphicsStyle style = GraphicsStyle::kCells;
  CellShape shape = CellShape::kBraille;
};
std::optional<GraphicsChoice> graphicsSetting(const char* value);

// The terminal's answers to the device-attributes query (ESC [ c), the cell-size query
// (ESC [ 16 t), the sixel geometry query (ESC [ ? 2 ; 1 S) and the kitty graphics query,
// picked out of what came in; everything else is kept as typed keys.
struct TerminalReplies {
  bool attributesSeen = false;
  bool sixel = false;  // attribute 4 in the device-attributes answer
  int cellWidth = 0;   // pixels, 0 when not told
  int cellHeight = 0;
  int sixelMaxWidth = 0;  // the largest sixel image in pixels, 0 when not told
  int sixelMaxHeight = 0;
  bool kitty = false;  // the kitty query was answered OK
  std::string keys;
};
TerminalReplies parseTerminalReplies(std::string_view input);

// The sixel geometry to stay within when the terminal does not tell it (a VT340's).
constexpr int kSixelMaxWidth = 800;
constexpr int kSixelMaxHeight = 480;

// What is believed of a terminal's answers and window: a cell of a font up to some 90 points
// on the densest screens, a sixel image of a 4K screen, a window of 16 x 8 pixel cells on two
// 8K screens. Anything beyond is taken as not told (a cell size) or as the bound (the rest).
constexpr int kMaxCellWidth = 64;
constexpr int kMaxCellHeight = 128;
constexpr int kMaxSixelSide = 4096;
constexpr int kMaxTerminalColumns = 1000;
constexpr int kMaxTerminalRows = 500;
bool plausibleCellSize(int width, int height);

// The queries detectGraphics sends, in this order: the device attributes last, as every
// terminal answers them and answers in order, so their reply ends the wait.
extern const char kGraphicsQueries[];

// What the picture presenter works with.
struct GraphicsSetup {
  GraphicsStyle style = GraphicsStyle::kCells;
  CellShape shape = CellShape::kBraille;
  bool utf8 = true;
  int cellWidth = 0;  // pixels of a terminal cell (sixel and kitty)
  int cellHeight = 0;
  int sixelMaxWidth = kSixelMaxWidth;  // a larger sixel image is dropped by the terminal
  int sixelMaxHeight = kSixelMaxHeight;
};

// How long the terminal may take to say how it draws pictures: terminals answer at once, and
// one that never answers delays the first picture by this much only.
constexpr int kGraphicsQueryMs = 200;

// Decides from QFV_GRAPHICS and, unless that settles it, by asking the terminal on stdin and
// stdout (at most timeoutMs); keys typed meanwhile are appended to typed. Characters the
// terminal would not draw one column wide fall back to ASCII shapes.
GraphicsSetup detectGraphics(bool utf8, int timeoutMs, std::string& typed);

// The character cell size in pixels from the kernel's window size, 0 x 0 when unknown.
void cellPixelsFromWindow(int& width, int& height);

}  // namespace qfv::term
