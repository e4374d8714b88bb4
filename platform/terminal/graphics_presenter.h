#pragma once
// A graphics mode's picture on the terminal, scaled to it: in sixel graphics (within the
// terminal's largest sixel image), with the kitty graphics protocol, or as braille or block
// characters in the adapter's colours, with the BIOS text rows (pc().screen, which keeps the
// text written in a graphics mode) shown as real text at their rows, in the 80 columns of the
// centred text grid. In characters the axis numbers are shown as text too, and on the
// two-colour adapters the fitted curve brighter than the points. Only what changed since
// the last draw is drawn again.
#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/terminal/braille.h"
#include "platform/terminal/cell_painter.h"
#include "platform/terminal/graphics_support.h"
#include "platform/terminal/picture_layout.h"
#include "platform/terminal/presenter.h"
#include "platform/video.h"

namespace qfv::term {

class GraphicsPresenter : public Presenter {
 public:
  GraphicsPresenter(CellPainter& painter, const GraphicsSetup& setup);
  void invalidate() override { valid_ = false; }
  void draw(const Pc& pc, const ScreenPlace& place) override;
  const GraphicsSetup& setup() const { return setup_; }
  // The text screen takes over: a picture kept by the terminal apart from its cells goes.
  void leave();

 private:
  // What one terminal cell of the area shows (colours as PC colours).
  struct Shown {
    PictureCell cell;
    bool text = false;
    bool known = false;
    bool operator==(const Shown&) const = default;
  };
  // Characters of one text row shown together: single blanks between words stay in the run.
  struct TextRun {
    int pcColumn = 0;
    int length = 0;
  };
  using TextRow = std::array<Cell, TextScreen::kColumns>;

  void layout(const ScreenPlace& place);
  void capture(bool full);
  void readText(const TextScreen& screen);
  void readLabels();
  void remask(int y);
  int textColumn(int pcColumn) const { return textLeft_ + pcColumn; }
  bool inPicture(int row, int column) const {
    return row >= pic_.top && row < pic_.top + pic_.rows && column >= pic_.left && column < pic_.left + pic_.columns;
  }
  std::vector<TextRun> runsOf(int pcRow) const;
  uint8_t textColour(const Cell& cell) const;
  bool sixelRow(int row) const;
  void drawCellRow(int row);
  void drawSixelBand(int firstRow, int lastRow, std::string& out);
  void appendTextRuns(int row, std::string& out) const;
  void drawKittyImage(std::string& out);
  void writeSixels(const std::string& out);
  void paintPicture(int y, int x, const PictureCell& cell);
  void colourFor(uint8_t foreground, uint8_t background, unsigned& attrs, short& pair);

  CellPainter& painter_;
  GraphicsSetup setup_;
  bool valid_ = false;
  uint64_t videoVersion_ = 0;
  uint64_t textVersion_ = 0;
  ScreenPlace place_;
  VideoKind kind_ = VideoKind::kText;
  int pictureWidth_ = 0;
  int pictureHeight_ = 0;
  int textCellWidth_ = 8;   // pixels of a BIOS text cell in this mode
  int textCellHeight_ = 8;

  IndexedImage captured_;  // the adapter's pixels over the whole 80 x 25 text grid
  IndexedImage masked_;    // the same with the text cells cleared: their text is shown as text
  std::array<uint8_t, 16> pcColourOf_{};
  std::array<uint8_t, 16> cellColourOf_{};  // picture cells: index 2 is the two-colour curve
  bool markCurve_ = false;
  PictureArea area_;  // the cells the presenter owns (text rows spread over its rows)
  PictureArea pic_;   // the cells the picture covers, from area_'s top left
  int textLeft_ = 0;  // area column of text column 0
  int textTop_ = 0;   // the area rows the 25 text rows are spread over, around the picture
  int textRows_ = 0;
  int textRow(int pcRow) const { return textTop_ + terminalRowOfText(pcRow, textRows_); }
  std::vector<Span> columns_;  // pixels of each terminal column and row of the picture
  std::vector<Span> rows_;
  std::vector<VideoLabel> labels_;
  std::vector<Cell> labelCells_;  // per area cell: a label character shown there (0: none)
  std::vector<int> textRowAt_;  // per terminal row of the area: the text row shown there, or -1
  std::array<TextRow, TextScreen::kRows> text_{};  // text cells in effect (blank: not text)
  std::vector<char> pixelRowChanged_;
  std::vector<char> rowDirty_;
  std::vector<Shown> shown_;

  // Sixel output.
  std::vector<Span> pixelColumns_;
  std::vector<Span> pixelRows_;
  std::vector<uint8_t> raster_;
  int rasterCellWidth_ = 0;  // pixels of a cell in the raster: the terminal's, or fewer for kitty
  int rasterCellHeight_ = 0;

  // Colour pairs for picture cells, taken from the top so the text painter's stay free.
  std::array<short, 256> pairs_{};
  int nextPair_ = 0;
  int lowestPair_ = 0;
};

}  // namespace qfv::term
