// Graphics services: the BIOS mode set and pixel write, and the Hercules card, whose page
// the program programs and writes itself.
#include "dos/bios.h"
#include "platform/glyphs.h"
#include "platform/pc.h"
#include "platform/video.h"

namespace qfv {

namespace {

constexpr int kHerculesMode = 0x50;
constexpr int kOlivettiMode = 0x40;

void videoStateChanged() {
  if (pc().frontEnd) pc().frontEnd->videoChanged();
}

}  // namespace

void setVideoMode(int modeByte, int colour) {
  const int mode = modeByte & 0xFF;
  if (mode == kHerculesMode) {
    // Graphics on the Hercules card: its text memory is the page, so the text goes too.
    video::setMode(kHerculesMode);
    video::clearHercules();
  } else {
    // Mode bytes from 51h on stand for BIOS mode 0; every BIOS mode set clears the screen.
    const int biosMode = mode > kHerculesMode ? 0 : mode;
    video::setMode(biosMode);
    if (biosMode == kOlivettiMode) video::setColourSelect(static_cast<uint8_t>(colour & 0x0F));
  }
  pc().screen.clear();
  videoStateChanged();
}

void clearHerculesPage() {
  video::clearHercules();
  if (videoKind() == VideoKind::kHercules) pc().screen.clear();
}

void plotPoint(int x, int y, int colour) {
  // The colour is a signed byte: 50h..7Fh address the Hercules page, the rest is the BIOS's.
  const int c = static_cast<int8_t>(static_cast<uint8_t>(colour & 0xFF));
  if (c >= 0x50) {
    const video::HerculesOp op =
        c == 0x50 ? video::HerculesOp::kClear : (c == 0x51 ? video::HerculesOp::kSet : video::HerculesOp::kInvert);
    video::herculesPixel(x, y, op);
  } else {
    video::biosPixel(x, y, static_cast<uint8_t>(colour & 0xFF));
  }
}

void drawGraphicsChar(int column, int row, int character) {
  const uint8_t ch = static_cast<uint8_t>(character & 0xFF);
  const uint8_t* glyph = glyphRows(14, ch);
  // Line-drawing characters repeat their last column in the ninth, so lines join up.
  const bool joins = ch >= 0xC0 && ch <= 0xDF;
  const int x0 = 9 * (column - 1);
  const int y0 = 14 * (row - 1);
  for (int y = 0; y < 14; ++y) {
    for (int x = 0; x < 9; ++x) {
      const bool on = x < 8 ? (glyph[y] & (0x80 >> x)) != 0 : (joins && (glyph[y] & 0x01) != 0);
      video::herculesPixel(x0 + x, y0 + y, on ? video::HerculesOp::kSet : video::HerculesOp::kClear);
    }
  }
  // Kept as text too, so a front end can show the page's text rows as text.
  if (videoKind() == VideoKind::kHercules) pc().screen.writeCell(column - 1, row - 1, ch, 0x07);
}

}  // namespace qfv
