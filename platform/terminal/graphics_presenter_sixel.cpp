// The image side of the picture presenter, sent past curses: sixel images of whole terminal
// rows with the text of those rows written after them, or one kitty image under the cells.
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>

#include "platform/cp437.h"
#include "platform/terminal/graphics_presenter.h"
#include "platform/terminal/kitty.h"
#include "platform/terminal/provide_curses.h"
#include "platform/terminal/sixel.h"
#include "platform/terminal/terminal_colours.h"

namespace qfv::term {

namespace {

void appendCursorTo(std::string& out, int row, int column) {
  out += "\x1b[" + std::to_string(row + 1) + ';' + std::to_string(column + 1) + 'H';
}

// A PC colour as the foreground on black.
void appendTextColour(std::string& out, int pcColour) {
  const int ansi = ansiColour(pcColour);
  out += "\x1b[0;" + std::to_string(ansi < 8 ? 30 + ansi : 90 + ansi - 8) + ";40m";
}

void writeAll(const std::string& s) {
  const char* data = s.data();
  size_t size = s.size();
  while (size > 0) {
    const ssize_t n = ::write(STDOUT_FILENO, data, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    data += n;
    size -= static_cast<size_t>(n);
  }
}

}  // namespace

void GraphicsPresenter::drawSixelBand(int firstRow, int lastRow, std::string& out) {
  const int cw = rasterCellWidth_;
  const int ch = rasterCellHeight_;
  const int width = pic_.columns * cw;
  const int height = (lastRow - firstRow + 1) * ch;
  raster_.resize(static_cast<size_t>(width) * static_cast<size_t>(height));
  for (int t = firstRow; t <= lastRow; ++t) {
    uint8_t* band = raster_.data() + static_cast<size_t>(t - firstRow) * static_cast<size_t>(ch) * static_cast<size_t>(width);
    scaleImage(masked_, pixelColumns_, pixelRows_.data() + static_cast<size_t>(t - pic_.top) * static_cast<size_t>(ch), ch,
               band, width);
    const int r = textRowAt_[static_cast<size_t>(t)];
    if (r < 0) continue;
    // The text's cells are left out of the image, so the text drawn there stays visible.
    for (const TextRun& run : runsOf(r)) {
      const int start = std::clamp((textColumn(run.pcColumn) - pic_.left) * cw, 0, width);
      const int end = std::clamp((textColumn(run.pcColumn) - pic_.left + run.length) * cw, 0, width);
      for (int j = 0; j < ch; ++j)
        std::fill(band + static_cast<size_t>(j) * static_cast<size_t>(width) + start,
                  band + static_cast<size_t>(j) * static_cast<size_t>(width) + end, kSixelTransparent);
    }
  }
  appendCursorTo(out, area_.top + firstRow, area_.left + pic_.left);
  encodeSixel(raster_.data(), width, height, width, masked_.palette, out);
  for (int t = firstRow; t <= lastRow; ++t) appendTextRuns(t, out);
}

void GraphicsPresenter::appendTextRuns(int t, std::string& out) const {
  const int r = textRowAt_[static_cast<size_t>(t)];
  if (r < 0) return;
  for (const TextRun& run : runsOf(r)) {
    appendCursorTo(out, area_.top + t, area_.left + textColumn(run.pcColumn));
    int colour = -1;
    for (int k = run.pcColumn; k < run.pcColumn + run.length; ++k) {
      const Cell& c = text_[static_cast<size_t>(r)][static_cast<size_t>(k)];
      if (c.ch != 0 && c.attr != colour) {
        colour = c.attr;
        appendTextColour(out, colour);
      }
      const uint8_t ch = c.ch == 0 ? ' ' : c.ch;
      if (setup_.utf8) out += cp437ToUtf8(std::string(1, static_cast<char>(ch)));
      else out.push_back(asciiFallback(ch));
    }
  }
}

void GraphicsPresenter::drawKittyImage(std::string& out) {
  const int width = pic_.columns * rasterCellWidth_;
  const int height = pic_.rows * rasterCellHeight_;
  raster_.resize(static_cast<size_t>(width) * static_cast<size_t>(height));
  scaleImage(masked_, pixelColumns_, pixelRows_.data(), height, raster_.data(), width);
  appendCursorTo(out, area_.top + pic_.top, area_.left + pic_.left);
  encodeKitty(raster_.data(), width, height, width, masked_.palette, pic_.columns, pic_.rows, out);
}

void GraphicsPresenter::leave() {
  if (setup_.style == GraphicsStyle::kKitty && valid_) writeAll(kKittyDelete);
  valid_ = false;
}

void GraphicsPresenter::writeSixels(const std::string& out) {
  // Curses' own changes go first, so they cannot paint over the image; typed keys must not
  // cut that update short, or its rest would come after the image. The cursor and the
  // attributes curses believes in are saved and put back around the image.
  typeahead(-1);
  refresh();
  typeahead(STDIN_FILENO);
  std::fflush(stdout);
  writeAll("\x1b" "7" + out + "\x1b[0m\x1b" "8");
}

}  // namespace qfv::term
