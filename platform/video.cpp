// The adapter's pixel memory: one framebuffer for the BIOS graphics modes, the Hercules
// page as the card lays it out, and the BIOS text drawn into the picture.
#include "platform/video.h"

#include <algorithm>
#include <array>
#include <vector>

#include "platform/glyphs.h"
#include "platform/pc.h"

namespace qfv {

namespace {

// The sixteen colours of the PC palette (text attributes and the 16-colour mode).
constexpr std::array<uint32_t, 16> kPalette = {
    0x000000, 0x0000AA, 0x00AA00, 0x00AAAA, 0xAA0000, 0xAA00AA, 0xAA5500, 0xAAAAAA,
    0x555555, 0x5555FF, 0x55FF55, 0x55FFFF, 0xFF5555, 0xFF55FF, 0xFFFF55, 0xFFFFFF,
};
constexpr uint32_t kHerculesGlow = 0xFFFFFF;

struct ModeInfo {
  int mode;
  VideoKind kind;
  int width;
  int height;
  int cellWidth;
  int cellHeight;
};

constexpr ModeInfo kText{3, VideoKind::kText, 640, 400, 8, 16};
constexpr ModeInfo kModes[] = {
    {6, VideoKind::kCga, 640, 200, 8, 8},
    {0x10, VideoKind::kEga, 640, 350, 8, 14},
    {0x40, VideoKind::kOlivetti, 640, 400, 8, 16},
    {0x50, VideoKind::kHercules, video::kHerculesWidth, video::kHerculesHeight, 9, 14},
};

bool twoColour(VideoKind k) { return k == VideoKind::kCga || k == VideoKind::kOlivetti; }
bool biosGraphics(VideoKind k) { return k == VideoKind::kCga || k == VideoKind::kEga || k == VideoKind::kOlivetti; }

// Draws the BIOS text of a graphics mode into the picture as the text screen changes.
class TextInPicture : public TextObserver {
 public:
  void cellWritten(int column, int row, const Cell& cell) override;
  void scrolledUp() override;
  void cleared() override;
};

struct VideoState {
  ModeInfo info = kText;
  std::vector<uint8_t> pixels;  // BIOS graphics modes: one palette index a pixel
  std::array<uint8_t, video::kHerculesBytes> hercules{};
  uint8_t colourSelect = 0x0F;
  uint64_t version = 0;
  VideoRect dirty;
  TextInPicture textObserver;
  std::vector<VideoLabel> labels;
  std::vector<uint8_t> curve;  // per shown pixel: 1 when set by the curve pen
  bool curvePen = false;

  void markCurve(int x, int y, bool on) {
    if (x < 0 || y < 0 || x >= info.width || y >= info.height || curve.empty()) return;
    curve[static_cast<size_t>(y) * static_cast<size_t>(info.width) + static_cast<size_t>(x)] = on ? 1 : 0;
  }
  void clearMarks() {
    labels.clear();
    std::fill(curve.begin(), curve.end(), uint8_t{0});
  }

  void touch(int x, int y, int w = 1, int h = 1) {
    ++version;
    if (dirty.empty()) {
      dirty = VideoRect{x, y, x + w, y + h};
    } else {
      dirty.left = std::min(dirty.left, x);
      dirty.top = std::min(dirty.top, y);
      dirty.right = std::max(dirty.right, x + w);
      dirty.bottom = std::max(dirty.bottom, y + h);
    }
  }
  void touchAll() { touch(0, 0, info.width, info.height); }
};

VideoState& state() {
  static VideoState s;
  return s;
}

void TextInPicture::cellWritten(int column, int row, const Cell& cell) {
  VideoState& s = state();
  if (!biosGraphics(s.info.kind)) return;
  // In a graphics mode the attribute's low nibble is the colour of the character and bit 7
  // combines it by exclusive-or; the rest of the cell is background.
  uint8_t fg = cell.attr & 0x0F;
  if (twoColour(s.info.kind)) fg = fg != 0 ? 1 : 0;
  const bool xorMode = (cell.attr & 0x80) != 0;
  const int h = s.info.cellHeight;
  const uint8_t* rows = glyphRows(h, cell.ch);
  const int x0 = column * 8;
  const int y0 = row * h;
  for (int y = 0; y < h && y0 + y < s.info.height; ++y) {
    uint8_t* line = s.pixels.data() + static_cast<size_t>(y0 + y) * static_cast<size_t>(s.info.width) + x0;
    for (int x = 0; x < 8; ++x) {
      const bool on = (rows[y] & (0x80 >> x)) != 0;
      if (xorMode) line[x] = static_cast<uint8_t>(line[x] ^ (on ? fg : 0));
      else line[x] = on ? fg : 0;
    }
  }
  s.touch(x0, y0, 8, std::min(h, s.info.height - y0));
}

void TextInPicture::scrolledUp() {
  VideoState& s = state();
  if (!biosGraphics(s.info.kind)) return;
  const size_t shift = static_cast<size_t>(s.info.cellHeight) * static_cast<size_t>(s.info.width);
  std::copy(s.pixels.begin() + static_cast<std::ptrdiff_t>(shift), s.pixels.end(), s.pixels.begin());
  std::fill(s.pixels.end() - static_cast<std::ptrdiff_t>(shift), s.pixels.end(), uint8_t{0});
  s.clearMarks();
  s.touchAll();
}

void TextInPicture::cleared() {
  VideoState& s = state();
  if (!biosGraphics(s.info.kind)) return;
  std::fill(s.pixels.begin(), s.pixels.end(), uint8_t{0});
  s.clearMarks();
  s.touchAll();
}

}  // namespace

VideoKind videoKind() { return state().info.kind; }
int videoWidth() { return state().info.width; }
int videoHeight() { return state().info.height; }
int videoMode() { return state().info.mode; }
int videoCellWidth() { return state().info.cellWidth; }
int videoCellHeight() { return state().info.cellHeight; }
uint64_t videoVersion() { return state().version; }

uint8_t videoPixel(int x, int y) {
  const VideoState& s = state();
  if (x < 0 || y < 0 || x >= s.info.width || y >= s.info.height) return 0;
  switch (s.info.kind) {
    case VideoKind::kText:
      return 0;
    case VideoKind::kHercules: {
      const int a = video::herculesAddress(x, y);
      return (s.hercules[static_cast<size_t>(a)] & (0x80 >> (x % 8))) ? 1 : 0;
    }
    default:
      return s.pixels[static_cast<size_t>(y) * static_cast<size_t>(s.info.width) + static_cast<size_t>(x)];
  }
}

const std::vector<VideoLabel>& videoLabels() { return state().labels; }

bool videoCurvePixel(int x, int y) {
  const VideoState& s = state();
  if (x < 0 || y < 0 || x >= s.info.width || y >= s.info.height || s.curve.empty()) return false;
  return s.curve[static_cast<size_t>(y) * static_cast<size_t>(s.info.width) + static_cast<size_t>(x)] != 0;
}

uint32_t paletteRgb(int index) { return kPalette[static_cast<size_t>(index & 0x0F)]; }

uint32_t videoRgb(uint8_t pixel) {
  const VideoState& s = state();
  switch (s.info.kind) {
    case VideoKind::kCga:
      return pixel ? kPalette[15] : kPalette[0];
    case VideoKind::kOlivetti:
      return pixel ? kPalette[s.colourSelect & 0x0F] : kPalette[0];
    case VideoKind::kHercules:
      return pixel ? kHerculesGlow : 0x000000;
    default:
      return kPalette[pixel & 0x0F];
  }
}

VideoRect takeVideoDirty() {
  VideoState& s = state();
  VideoRect r = s.dirty;
  r.left = std::max(r.left, 0);
  r.top = std::max(r.top, 0);
  r.right = std::min(r.right, s.info.width);
  r.bottom = std::min(r.bottom, s.info.height);
  s.dirty = VideoRect{};
  return r.empty() ? VideoRect{} : r;
}

namespace video {

void reset() {
  VideoState& s = state();
  s.info = kText;
  s.pixels.clear();
  s.hercules.fill(0);
  s.colourSelect = 0x0F;
  s.dirty = VideoRect{};
  s.labels.clear();
  s.curve.clear();
  s.curvePen = false;
  ++s.version;
  pc().screen.setObserver(nullptr);
}

void setMode(int mode) {
  VideoState& s = state();
  s.info = kText;
  s.info.mode = mode;
  for (const ModeInfo& m : kModes)
    if (m.mode == mode) s.info = m;
  s.pixels.assign(biosGraphics(s.info.kind) ? static_cast<size_t>(s.info.width * s.info.height) : 0, 0);
  // A BIOS mode set puts the colour-select register back to its bright white foreground.
  s.colourSelect = 0x0F;
  s.labels.clear();
  s.curve.assign(s.info.kind == VideoKind::kText ? 0 : static_cast<size_t>(s.info.width * s.info.height), 0);
  pc().screen.setObserver(biosGraphics(s.info.kind) ? &s.textObserver : nullptr);
  s.touchAll();
}

void setColourSelect(uint8_t value) {
  VideoState& s = state();
  s.colourSelect = value;
  s.touchAll();
}

void biosPixel(int x, int y, uint8_t colour) {
  VideoState& s = state();
  if (!biosGraphics(s.info.kind) || x < 0 || y < 0 || x >= s.info.width || y >= s.info.height) return;
  uint8_t value = colour & 0x0F;
  if (twoColour(s.info.kind)) value = value != 0 ? 1 : 0;
  uint8_t& p = s.pixels[static_cast<size_t>(y) * static_cast<size_t>(s.info.width) + static_cast<size_t>(x)];
  p = (colour & 0x80) ? static_cast<uint8_t>(p ^ value) : value;
  // An exclusive-or (the cursor) passes over the curve without changing what it is.
  if (!(colour & 0x80)) s.markCurve(x, y, s.curvePen && value != 0);
  s.touch(x, y);
}

int herculesAddress(int x, int y) {
  if (x < 0 || y < 0) return -1;
  const long a = 0x2000L * (y % 4) + static_cast<long>(kHerculesBytesPerRow) * (y / 4) + x / 8;
  return a < kHerculesBytes ? static_cast<int>(a) : -1;
}

void herculesPixel(int x, int y, HerculesOp op) {
  VideoState& s = state();
  const int a = herculesAddress(x, y);
  if (a < 0) return;
  uint8_t& b = s.hercules[static_cast<size_t>(a)];
  const uint8_t mask = static_cast<uint8_t>(0x80 >> (x % 8));
  switch (op) {
    case HerculesOp::kClear: b = static_cast<uint8_t>(b & ~mask); break;
    case HerculesOp::kSet: b = static_cast<uint8_t>(b | mask); break;
    case HerculesOp::kInvert: b = static_cast<uint8_t>(b ^ mask); break;
  }
  if (s.info.kind == VideoKind::kHercules) {
    // The pixel shown for this byte and bit (rows past the bank's visible part are not shown).
    const int bank = a / 0x2000;
    const int offset = a % 0x2000;
    const int shownY = (offset / kHerculesBytesPerRow) * 4 + bank;
    const int shownX = (offset % kHerculesBytesPerRow) * 8 + x % 8;
    if (shownY < kHerculesHeight) {
      if (op != HerculesOp::kInvert) s.markCurve(shownX, shownY, s.curvePen && op == HerculesOp::kSet);
      s.touch(shownX, shownY);
    }
  }
}

void clearHercules() {
  VideoState& s = state();
  // The card's clear writes 16 383 words: the page's last word, which is not shown, stays.
  std::fill(s.hercules.begin(), s.hercules.begin() + 2 * 16383, uint8_t{0});
  if (s.info.kind == VideoKind::kHercules) {
    s.clearMarks();
    s.touchAll();
  }
}

uint8_t herculesByte(int address) {
  return address >= 0 && address < kHerculesBytes ? state().hercules[static_cast<size_t>(address)] : 0;
}

void addLabel(int x, int y, const std::string& text, int colour, LabelRow row) {
  VideoState& s = state();
  if (s.info.kind == VideoKind::kText || text.empty()) return;
  uint8_t pixel = static_cast<uint8_t>(colour & 0x0F);
  if (s.info.kind == VideoKind::kHercules) pixel = 1;
  else if (twoColour(s.info.kind)) pixel = pixel != 0 ? 1 : 0;
  s.labels.push_back(VideoLabel{x, y, text, pixel, row});
  ++s.version;
}

void setCurvePen(bool on) { state().curvePen = on; }

}  // namespace video

}  // namespace qfv
