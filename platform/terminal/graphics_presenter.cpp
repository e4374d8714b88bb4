#include "platform/terminal/graphics_presenter.h"

#include <algorithm>

#include "platform/terminal/provide_curses.h"
#include "platform/terminal/terminal_colours.h"

namespace qfv::term {

namespace {

constexpr int kColumns = TextScreen::kColumns;
constexpr int kRows = TextScreen::kRows;
constexpr Cell kNoText{0, 0};

bool blankChar(uint8_t ch) { return ch == ' ' || ch == 0 || ch == 0xFF; }

int luminance(uint32_t rgb) { return static_cast<int>(((rgb >> 16) & 0xFF) * 3 + ((rgb >> 8) & 0xFF) * 6 + (rgb & 0xFF)); }

}  // namespace

GraphicsPresenter::GraphicsPresenter(CellPainter& painter, const GraphicsSetup& setup)
    : painter_(painter), setup_(setup) {
  nextPair_ = std::min(COLOR_PAIRS, 32767) - 1;
  // The text painter takes pairs from 1 upwards, 128 at most.
  lowestPair_ = std::min(129, std::max(1, COLOR_PAIRS / 2));
}

void GraphicsPresenter::draw(const Pc& pc, const ScreenPlace& place) {
  const TextScreen& screen = pc.screen;
  const bool reshaped = place.width != place_.width || place.height != place_.height || videoKind() != kind_ ||
                        videoWidth() != pictureWidth_ || videoHeight() != pictureHeight_ ||
                        videoCellWidth() != textCellWidth_ || videoCellHeight() != textCellHeight_;
  bool recoloured = false;
  for (int i = 0; i < 16; ++i)
    if (videoRgb(static_cast<uint8_t>(i)) != captured_.palette[static_cast<size_t>(i)]) recoloured = true;
  if (valid_ && !reshaped && !recoloured && videoVersion() == videoVersion_ && screen.version() == textVersion_) return;

  const bool full = !valid_ || reshaped || recoloured;
  if (full) {
    layout(place);
    curs_set(0);  // a graphics screen has no text cursor
  }
  capture(full);
  readText(screen);
  readLabels();
  for (int t = 0; t < pic_.rows; ++t) {
    const Span& s = rows_[static_cast<size_t>(t)];
    char& dirty = rowDirty_[static_cast<size_t>(pic_.top + t)];
    for (int y = s.begin; y < s.end && !dirty; ++y)
      if (pixelRowChanged_[static_cast<size_t>(y)]) dirty = 1;
  }
  for (int y = 0; y < masked_.height; ++y) {
    if (!pixelRowChanged_[static_cast<size_t>(y)]) continue;
    remask(y);
    pixelRowChanged_[static_cast<size_t>(y)] = 0;
  }

  std::string out;
  if (setup_.style == GraphicsStyle::kKitty) {
    // One image for the whole picture, under the cells curses draws (text and blanks).
    bool any = false;
    for (int t = 0; t < area_.rows; ++t) {
      if (!rowDirty_[static_cast<size_t>(t)]) continue;
      any = true;
      drawCellRow(t);
      rowDirty_[static_cast<size_t>(t)] = 0;
    }
    if (any) drawKittyImage(out);
  }
  for (int t = 0; t < area_.rows;) {
    if (!rowDirty_[static_cast<size_t>(t)]) {
      ++t;
      continue;
    }
    if (!sixelRow(t)) {
      drawCellRow(t);
      rowDirty_[static_cast<size_t>(t++)] = 0;
      continue;
    }
    int last = t;
    while (last + 1 < area_.rows && rowDirty_[static_cast<size_t>(last + 1)] && sixelRow(last + 1)) ++last;
    drawSixelBand(t, last, out);
    for (; t <= last; ++t) rowDirty_[static_cast<size_t>(t)] = 0;
  }
  if (!out.empty()) writeSixels(out);
  videoVersion_ = videoVersion();
  textVersion_ = screen.version();
  valid_ = true;
}

void GraphicsPresenter::layout(const ScreenPlace& place) {
  place_ = place;
  kind_ = videoKind();
  pictureWidth_ = videoWidth();
  pictureHeight_ = videoHeight();
  textCellWidth_ = std::max(1, videoCellWidth());
  textCellHeight_ = std::max(1, videoCellHeight());
  // The text grid may reach past the picture (the Hercules page's last row): black there.
  const int frameWidth = std::max(pictureWidth_, kColumns * textCellWidth_);
  const int frameHeight = std::max(pictureHeight_, kRows * textCellHeight_);
  captured_.resize(frameWidth, frameHeight);
  masked_.resize(frameWidth, frameHeight);
  for (int i = 0; i < 16; ++i) {
    const uint32_t rgb = videoRgb(static_cast<uint8_t>(i));
    captured_.palette[static_cast<size_t>(i)] = masked_.palette[static_cast<size_t>(i)] = rgb;
    pcColourOf_[static_cast<size_t>(i)] = nearestPcColour(rgb);
  }
  // Two-colour pictures in cells: the curve in the bright form of the colour, the rest dim.
  cellColourOf_ = pcColourOf_;
  markCurve_ = setup_.style == GraphicsStyle::kCells && kind_ != VideoKind::kEga;
  if (markCurve_) {
    const uint8_t lit = pcColourOf_[1];
    const bool bright = (lit & 8) != 0 && (lit & 7) != 0;
    cellColourOf_[1] = bright ? static_cast<uint8_t>(lit & 7) : (lit & 7) == 0 ? uint8_t{7} : lit;
    cellColourOf_[2] = bright ? lit : static_cast<uint8_t>(lit == 8 ? 15 : lit | 8);
  }
  area_ = pictureArea(std::min(place.width, kMaxTerminalColumns), std::min(place.height, kMaxTerminalRows));
  textLeft_ = std::max(0, place.originX - area_.left);
  if (setup_.style != GraphicsStyle::kCells) {
    // The font may have changed with the window.
    int width = 0, height = 0;
    cellPixelsFromWindow(width, height);
    if (width > 0) {
      setup_.cellWidth = width;
      setup_.cellHeight = height;
    }
  }
  pic_ = PictureArea{0, 0, area_.columns, area_.rows};
  if (setup_.style == GraphicsStyle::kSixel) {
    // A larger image than the terminal takes would be dropped whole: shrink it evenly to fit.
    const int columns = std::min(area_.columns, setup_.sixelMaxWidth / std::max(1, setup_.cellWidth));
    const int rows = std::min(area_.rows, setup_.sixelMaxHeight / std::max(1, setup_.cellHeight));
    const PictureArea fit = pictureArea(std::max(columns, 1), std::max(rows, 1));
    pic_ = PictureArea{(area_.columns - fit.columns) / 2, (area_.rows - fit.rows) / 2, fit.columns, fit.rows};
  }
  // The header stays above the picture and the status below it, however small the image.
  textRows_ = std::min(area_.rows, std::max(pic_.rows, kRows));
  textTop_ = std::clamp(pic_.top - (textRows_ - pic_.rows) / 2, 0, area_.rows - textRows_);
  columns_ = splitEvenly(frameWidth, pic_.columns);
  rows_ = splitEvenly(frameHeight, pic_.rows);
  textRowAt_.assign(static_cast<size_t>(area_.rows), -1);
  for (int r = 0; r < kRows; ++r) textRowAt_[static_cast<size_t>(textRow(r))] = r;
  for (TextRow& row : text_) row.fill(kNoText);
  labels_.clear();
  labelCells_.assign(static_cast<size_t>(area_.rows) * static_cast<size_t>(area_.columns), kNoText);
  pixelRowChanged_.assign(static_cast<size_t>(frameHeight), 1);
  rowDirty_.assign(static_cast<size_t>(area_.rows), 1);
  shown_.assign(static_cast<size_t>(area_.rows) * static_cast<size_t>(area_.columns), Shown{});
  rasterCellWidth_ = setup_.cellWidth;
  rasterCellHeight_ = setup_.cellHeight;
  if (setup_.style == GraphicsStyle::kKitty) {
    // The terminal scales the image over its cells: twice the picture's pixels show every one.
    rasterCellWidth_ = std::max(1, std::min((2 * frameWidth + pic_.columns - 1) / std::max(1, pic_.columns), setup_.cellWidth));
    rasterCellHeight_ = std::max(1, std::min((2 * frameHeight + pic_.rows - 1) / std::max(1, pic_.rows), setup_.cellHeight));
  }
  if (setup_.style != GraphicsStyle::kCells) {
    pixelColumns_ = pixelSpans(columns_, rasterCellWidth_);
    pixelRows_ = pixelSpans(rows_, rasterCellHeight_);
  }
}

void GraphicsPresenter::capture(bool full) {
  VideoRect r = takeVideoDirty();
  if (full) r = VideoRect{0, 0, pictureWidth_, pictureHeight_};
  r.right = std::min(r.right, pictureWidth_);
  r.bottom = std::min(r.bottom, pictureHeight_);
  for (int y = std::max(r.top, 0); y < r.bottom; ++y) {
    uint8_t* row = captured_.row(y);
    bool changed = false;
    for (int x = std::max(r.left, 0); x < r.right; ++x) {
      uint8_t v = videoPixel(x, y);
      if (markCurve_ && v != 0 && videoCurvePixel(x, y)) v = 2;
      if (row[x] != v) {
        row[x] = v;
        changed = true;
      }
    }
    if (changed) pixelRowChanged_[static_cast<size_t>(y)] = 1;
  }
}

uint8_t GraphicsPresenter::textColour(const Cell& cell) const {
  // The attribute's low nibble is the colour text is drawn in; the two-colour modes have one.
  const int value = kind_ == VideoKind::kEga ? cell.attr & 0x0F : ((cell.attr & 0x0F) != 0 ? 1 : 0);
  return static_cast<uint8_t>(value);
}

void GraphicsPresenter::readText(const TextScreen& screen) {
  for (int r = 0; r < kRows; ++r) {
    TextRow now;
    for (int c = 0; c < kColumns; ++c) {
      const Cell& cell = screen.cell(c, r);
      const uint8_t value = textColour(cell);
      // Text in the background colour is not seen on the PC either.
      now[static_cast<size_t>(c)] =
          blankChar(cell.ch) || value == 0 ? kNoText : Cell{cell.ch, pcColourOf_[value]};
    }
    TextRow& before = text_[static_cast<size_t>(r)];
    if (now == before) continue;
    before = now;
    const int top = r * textCellHeight_;
    for (int y = top; y < top + textCellHeight_ && y < masked_.height; ++y) pixelRowChanged_[static_cast<size_t>(y)] = 1;
    rowDirty_[static_cast<size_t>(textRow(r))] = 1;
  }
}

void GraphicsPresenter::readLabels() {
  // Label glyphs are blobs in character cells; the pictures draw them as they are.
  if (setup_.style != GraphicsStyle::kCells) return;
  const std::vector<VideoLabel>& now = videoLabels();
  if (now == labels_) return;
  labels_ = now;
  std::fill(labelCells_.begin(), labelCells_.end(), kNoText);
  const auto spanAt = [](const std::vector<Span>& spans, int pixel) {
    for (size_t i = 0; i < spans.size(); ++i)
      if (pixel < spans[i].end) return static_cast<int>(i);
    return static_cast<int>(spans.size()) - 1;
  };
  for (const VideoLabel& label : labels_) {
    // The first glyph's cell takes the first character: the cell of its middle, or of its
    // bottom pixel for a number under a line (on the 348-line page the frame's bottom line
    // and the middle of the numbers below it fall in one cell).
    int row = 0, column = 0;
    if (label.row == LabelRow::kBesideText) {
      row = textRow(std::clamp(label.y / textCellHeight_, 0, kRows - 1));
      column = textColumn((label.x + 3) / textCellWidth_);
    } else {
      row = pic_.top + spanAt(rows_, label.y + (label.row == LabelRow::kUnderLine ? 6 : 3));
      column = pic_.left + spanAt(columns_, label.x + 3);
    }
    if (row < 0 || row >= area_.rows) continue;
    for (size_t k = 0; k < label.text.size() && column + static_cast<int>(k) < area_.columns; ++k) {
      if (column + static_cast<int>(k) < 0) continue;
      labelCells_[static_cast<size_t>(row) * static_cast<size_t>(area_.columns) + static_cast<size_t>(column) + k] =
          Cell{static_cast<uint8_t>(label.text[k]), pcColourOf_[label.pixel & 0x0F]};
    }
  }
  // Their glyphs leave the picture, and every row is looked at again.
  std::fill(pixelRowChanged_.begin(), pixelRowChanged_.end(), char{1});
  std::fill(rowDirty_.begin(), rowDirty_.end(), char{1});
}

void GraphicsPresenter::remask(int y) {
  std::copy(captured_.row(y), captured_.row(y) + captured_.width, masked_.row(y));
  const int r = y / textCellHeight_;
  if (r >= kRows) return;
  uint8_t* row = masked_.row(y);
  for (int c = 0; c < kColumns; ++c) {
    if (text_[static_cast<size_t>(r)][static_cast<size_t>(c)].ch == 0) continue;
    const int left = c * textCellWidth_;
    std::fill(row + left, row + std::min(left + textCellWidth_, masked_.width), uint8_t{0});
  }
  for (const VideoLabel& label : labels_) {
    if (y < label.y || y >= label.y + 7) continue;
    const int left = std::clamp(label.x, 0, masked_.width);
    const int right = std::clamp(label.x + 8 * static_cast<int>(label.text.size()), 0, masked_.width);
    std::fill(row + left, row + right, uint8_t{0});
  }
}

std::vector<GraphicsPresenter::TextRun> GraphicsPresenter::runsOf(int pcRow) const {
  std::vector<TextRun> runs;
  const TextRow& row = text_[static_cast<size_t>(pcRow)];
  auto isText = [&](int c) { return c < kColumns && row[static_cast<size_t>(c)].ch != 0; };
  for (int c = 0; c < kColumns;) {
    if (!isText(c)) {
      ++c;
      continue;
    }
    int last = c;
    while (isText(last + 1) || isText(last + 2)) last = isText(last + 1) ? last + 1 : last + 2;
    runs.push_back(TextRun{c, last - c + 1});
    c = last + 1;
  }
  return runs;
}

bool GraphicsPresenter::sixelRow(int row) const {
  // An image on the terminal's last line would scroll the terminal.
  return setup_.style == GraphicsStyle::kSixel && row >= pic_.top && row < pic_.top + pic_.rows &&
         area_.top + row < place_.height - 1;
}

void GraphicsPresenter::drawCellRow(int t) {
  std::vector<int> textAt(static_cast<size_t>(area_.columns), -1);
  const int r = textRowAt_[static_cast<size_t>(t)];
  if (r >= 0) {
    for (const TextRun& run : runsOf(r)) {
      const int start = textColumn(run.pcColumn);
      for (int k = 0; k < run.length && start + k < area_.columns; ++k) textAt[static_cast<size_t>(start + k)] = run.pcColumn + k;
    }
  }
  const int y = area_.top + t;
  for (int i = 0; i < area_.columns; ++i) {
    Shown s;
    s.known = true;
    const int k = textAt[static_cast<size_t>(i)];
    const Cell& label = labelCells_[static_cast<size_t>(t) * static_cast<size_t>(area_.columns) + static_cast<size_t>(i)];
    if (k >= 0) {
      const Cell& c = text_[static_cast<size_t>(r)][static_cast<size_t>(k)];
      s.text = true;
      s.cell = PictureCell{c.ch == 0 ? U' ' : static_cast<char32_t>(c.ch), c.attr, 0};
    } else if (label.ch != 0) {
      s.text = true;
      s.cell = PictureCell{static_cast<char32_t>(label.ch), label.attr, 0};
    } else if (setup_.style == GraphicsStyle::kKitty || !inPicture(t, i)) {
      // The kitty image lies under these blanks.
      s.cell = PictureCell{U' ', 0, 0};
    } else {
      PictureCell p = convertCell(masked_, columns_[static_cast<size_t>(i - pic_.left)],
                                  rows_[static_cast<size_t>(t - pic_.top)], setup_.shape);
      s.cell = PictureCell{p.glyph, cellColourOf_[p.foreground & 0x0F], cellColourOf_[p.background & 0x0F]};
    }
    Shown& before = shown_[static_cast<size_t>(t) * static_cast<size_t>(area_.columns) + static_cast<size_t>(i)];
    if (before == s) continue;
    before = s;
    if (s.text) {
      painter_.paint(y, area_.left + i, Cell{static_cast<uint8_t>(s.cell.glyph), s.cell.foreground});
    } else {
      paintPicture(y, area_.left + i, s.cell);
    }
  }
}

void GraphicsPresenter::colourFor(uint8_t foreground, uint8_t background, unsigned& attrs, short& pair) {
  attrs = A_NORMAL;
  pair = 0;
  const int colours = painter_.colours();
  if (colours <= 0) {
    // Without colours the brighter of the two is the lit one.
    if (luminance(pcColourRgb(background)) > luminance(pcColourRgb(foreground))) attrs |= A_REVERSE;
    else if (foreground & 8) attrs |= A_BOLD;
    return;
  }
  int f = ansiColour(foreground);
  int b = ansiColour(background);
  if (colours < 16) {
    if (foreground & 8) attrs |= A_BOLD;
    f = ansiColour(foreground & 7);
    b = ansiColour(background & 7);
  }
  short& made = pairs_[static_cast<size_t>(f * 16 + b)];
  if (made == 0 && nextPair_ >= lowestPair_) {
    made = static_cast<short>(nextPair_--);
    init_pair(made, static_cast<short>(f), static_cast<short>(b));
  }
  pair = made;
}

void GraphicsPresenter::paintPicture(int y, int x, const PictureCell& cell) {
  unsigned attrs = 0;
  short pair = 0;
  colourFor(cell.foreground, cell.background, attrs, pair);
  wchar_t text[2] = {static_cast<wchar_t>(cell.glyph), L'\0'};
  cchar_t cc;
  setcchar(&cc, text, static_cast<attr_t>(attrs), pair, nullptr);
  mvadd_wch(y, x, &cc);
}

}  // namespace qfv::term
