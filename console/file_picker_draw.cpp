// Drawing the picker's listing window.
#include <algorithm>
#include <string>

#include "console/bios.h"
#include "console/file_picker_view.h"
#include "platform/pc.h"

namespace qfv::picker {

namespace {

// Paints the listing from the picker's state each time the key loop asks for it. draw() restores
// the screen below, draws the frame, lets keepCurrentVisible settle the first visible line, and
// then paints that slice of the list and the two bottom lines. showProgress writes over the counts
// row during a read or sort, and the next draw() replaces it.
constexpr int kInner = kRight - kLeft - 1;  // 74 columns inside the frame
constexpr int kNameWidth = 40;              // detailed view
constexpr int kSlotWidth = 14;              // short view, five a line
constexpr char kCutMark = '\xAF';           // shows that a long name goes on

// The name in exactly width columns, cut with a mark when it is longer.
std::string fitName(std::string_view name, size_t width) {
  // With width 40, a name of 45 bytes becomes its first 39 plus the mark. width must be at least
  // 1, or width - 1 wraps around.
  if (name.size() > width) return std::string(name.substr(0, width - 1)) + kCutMark;
  std::string s(name);
  s.resize(width, ' ');
  return s;
}

std::string rightAligned(const std::string& s, size_t width) {
  return s.size() >= width ? s : std::string(width - s.size(), ' ') + s;
}

}  // namespace

void Picker::keepCurrentVisible() {
  const int cols = columns();
  const int line = current_ / cols;
  const int lines = (list_.count() + cols - 1) / cols;
  if (line < topLine_) topLine_ = line;
  if (line >= topLine_ + listRows()) topLine_ = line - listRows() + 1;
  // No empty space at the end when the list could fill the box.
  if (topLine_ > lines - listRows()) topLine_ = std::max(0, lines - listRows());
}

void Picker::drawEntry(int index, int row, int slot, bool highlighted) {
  const Entry& e = list_.at(index);
  const std::string_view name = list_.name(index);
  const bool isDir = e.kind != EntryKind::kFile;
  const uint8_t attr = highlighted ? kBarAttr : (isDir ? kDirAttr : kTextAttr);
  std::string text;
  if (settings_.detailed) {
    text = " " + fitName(name, kNameWidth) + " ";
    text += isDir ? rightAligned("<DIR>", 10) : rightAligned(std::to_string(e.size), 10);
    text += "  " + formatDate(e.time) + "  " + formatTime(e.time);
    // Blanks up to the frame make the highlight bar span the whole row.
    text.resize(kInner, ' ');
    putText(kLeft + 1, row, text, attr, kInner);
  } else {
    // The backslash is added before fitting, so a directory name of 12 bytes still shows it, while
    // one of 13 is cut to 12 and the mark. Five slots of 14 take 70 of the 74 columns.
    text = " " + fitName(isDir ? std::string(name) + "\\" : std::string(name), kSlotWidth - 1);
    putText(kLeft + 1 + slot * kSlotWidth, row, text, attr, kSlotWidth);
  }
}

void Picker::draw() {
  // Must come first: it clears the former picture, which may have been a taller box.
  window_.restoreUnder();
  setCursorShape(0);
  const int top = boxTop(), bottom = boxBottom();
  std::string where = where_.directory + where_.pattern;
  // Keeps the end of the text, where the pattern stands: "..." and the last 65 characters make 68,
  // or 70 with the blanks around them.
  if (where.size() > kInner - 6) where = "..." + where.substr(where.size() - (kInner - 9));
  drawBox(kLeft, top, kRight, bottom, kFrameAttr, kTextAttr, " " + where + " ", kTitleAttr);
  fillCells(kLeft + 1, bottom - 2, kInner, 0xC4, kFrameAttr);
  fillCells(kLeft, bottom - 2, 1, 0xC7, kFrameAttr);
  fillCells(kRight, bottom - 2, 1, 0xB6, kFrameAttr);

  if (list_.count() == 0) {
    putText(kLeft + 2, top + 1, "No files ... ", kTextAttr);
  } else {
    keepCurrentVisible();
    const int cols = columns();
    for (int line = 0; line < listRows(); ++line) {
      for (int slot = 0; slot < cols; ++slot) {
        const int index = (topLine_ + line) * cols + slot;
        if (index < list_.count()) drawEntry(index, top + 1 + line, slot, index == current_);
      }
    }
  }
  const std::string status = "Files: " + std::to_string(counts_.files) +
                             "   Matching files: " + std::to_string(counts_.matching) +
                             "   Total bytes: " + std::to_string(counts_.totalBytes);
  putText(kLeft + 2, bottom - 1, status, kTextAttr, kInner - 2);
  int col = putText(kLeft + 2, bottom, " F1 ", kKeyAttr);
  col = putText(col, bottom, "Help ", kFrameAttr);
  col = putText(col + 1, bottom, " Space ", kKeyAttr);
  putText(col, bottom, "Toggle ", kFrameAttr);
}

void Picker::showProgress(std::string_view text) {
  const int row = boxBottom() - 1;
  fillCells(kLeft + 1, row, kInner, ' ', kTextAttr);
  putText(kLeft + 2, row, text, kTextAttr);
  pc().present();
}

}  // namespace qfv::picker
