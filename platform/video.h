#pragma once
// The video adapter of the virtual PC: the current mode and its pixel memory.
// The BIOS-level calls (setVideoMode, plotPoint, drawGraphicsChar, clearHerculesPage) are
// in console/bios.h; this header is for presenters and tests that read the picture back.
//
// Text written through the BIOS while a graphics mode is on is drawn into the picture with
// the mode's character cell and also stays in pc().screen as cells, so a presenter can show
// those rows as real text: in every graphics mode pc().screen holds the text of the picture
// (on the Hercules page the characters drawn with drawGraphicsChar, at column - 1, row - 1).
#include <cstdint>
#include <string>
#include <vector>

namespace qfv {

enum class VideoKind { kText, kCga, kEga, kOlivetti, kHercules };

// What the adapter shows now.
VideoKind videoKind();
int videoWidth();
int videoHeight();
// The colour shown at a pixel: a palette index 0..15 on the BIOS modes, 0 or 1 on the
// two-colour modes and the Hercules page. Outside the picture: 0.
uint8_t videoPixel(int x, int y);

// The mode number: the BIOS mode (3 text, 6, 10h, 40h) or 50h for the Hercules page.
int videoMode();
// The colour a pixel value shows as in the current mode, as 0xRRGGBB. In text mode: the
// sixteen colours of the text attributes.
uint32_t videoRgb(uint8_t pixel);
// The sixteen colours of the PC palette (index 0..15), as 0xRRGGBB.
uint32_t paletteRgb(int index);
// The character cell of text in the current mode: 8 x 8 (CGA), 8 x 14 (EGA), 8 x 16
// (640 x 400), 9 x 14 (Hercules page), 8 x 16 for the text screen.
int videoCellWidth();
int videoCellHeight();
// Changes whenever the mode or any pixel changes, so presenters can skip unchanged frames.
uint64_t videoVersion();

// A rectangle of pixels, right and bottom exclusive.
struct VideoRect {
  int left = 0;
  int top = 0;
  int right = 0;
  int bottom = 0;
  bool empty() const { return right <= left || bottom <= top; }
};
// The pixels changed since the last call (the whole picture after a mode change), and
// starts collecting anew.
VideoRect takeVideoDirty();

// The text row a presenter of coarse cells gives a label.
enum class LabelRow : uint8_t {
  kMiddle,      // the cell under the glyphs' middle (a count beside its tick)
  kUnderLine,   // the cell of the glyphs' bottom pixel: a number under a line never shares its row
  kBesideText,  // the BIOS text row it is drawn in (the exponent after "*10"), not the plot's
};

// A number drawn in the label font, kept as text beside its pixels for presenters whose
// cells are too coarse to show the glyphs legibly. Cleared with the picture.
struct VideoLabel {
  int x = 0;  // top left pixel of the first glyph; glyphs are 8 pixels apart, 7 high
  int y = 0;
  std::string text;  // one character a glyph
  uint8_t pixel = 0;  // the pixel value the glyphs are drawn in
  LabelRow row = LabelRow::kMiddle;
  bool operator==(const VideoLabel&) const = default;
};
const std::vector<VideoLabel>& videoLabels();
// True where the pixel was last set while the curve pen was on (see video::setCurvePen).
bool videoCurvePixel(int x, int y);

// The device side, for the BIOS services and the virtual PC's reset.
namespace video {

// Text mode, nothing drawn (a fresh machine).
void reset();
// Switches to a mode with a cleared picture (mode: 3, 6, 10h, 40h or 50h).
void setMode(int mode);
// The 640 x 400 mode's colour-select register: its low four bits are the foreground colour.
void setColourSelect(uint8_t value);
// BIOS 10h/0Ch: colour bit 7 combines by exclusive-or, the low bits are the palette index
// (any non-zero index is the foreground on the two-colour modes). Ignored in text mode, on
// the Hercules page and outside the picture.
void biosPixel(int x, int y, uint8_t colour);

// The Hercules page: 32 768 bytes, row y in bank y mod 4 at 2000h x (y mod 4) + 90 x (y div 4),
// 90 bytes a row, bit 7 leftmost; only rows 0..347 are shown.
constexpr int kHerculesBytes = 0x8000;
constexpr int kHerculesBytesPerRow = 90;
constexpr int kHerculesWidth = 720;
constexpr int kHerculesHeight = 348;
enum class HerculesOp { kClear, kSet, kInvert };
// Byte address of the pixel's byte, or -1 when it lies outside the page.
int herculesAddress(int x, int y);
void herculesPixel(int x, int y, HerculesOp op);
void clearHercules();
uint8_t herculesByte(int address);

// Labels and the curve pen: what the pixels are, beside them; neither changes a pixel.
void addLabel(int x, int y, const std::string& text, int colour, LabelRow row);
// While on, pixels set are marked as the fitted curve's, so a two-colour picture shown in
// terminal cells can still tell the curve from the points.
void setCurvePen(bool on);

}  // namespace video

}  // namespace qfv
