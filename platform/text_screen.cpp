#include "platform/text_screen.h"

#include <cctype>
#include <cstdlib>

namespace qfv {

void TextScreen::clear() {
  for (auto& row : cells_) row.fill(Cell{});
  cursorColumn_ = cursorRow_ = 0;
  ++version_;
  if (observer_) observer_->cleared();
}

void TextScreen::writeCell(int column, int row, uint8_t ch, uint8_t attr) {
  if (column < 0 || column >= kColumns || row < 0 || row >= kRows) return;
  cells_[row][column] = Cell{ch, attr};
  ++version_;
  if (observer_) observer_->cellWritten(column, row, cells_[row][column]);
}

void TextScreen::setCursor(int column, int row) {
  if (column < 0) column = 0;
  if (column >= kColumns) column = kColumns - 1;
  if (row < 0) row = 0;
  if (row >= kRows) row = kRows - 1;
  cursorColumn_ = column;
  cursorRow_ = row;
  ++version_;
}

void TextScreen::scrollUp() {
  for (int r = 0; r + 1 < kRows; ++r) cells_[r] = cells_[r + 1];
  cells_[kRows - 1].fill(Cell{' ', ttyAttr_});
  ++version_;
  if (observer_) observer_->scrolledUp();
}

// The console driver's colour sequence: ESC [ a ; 3 c m with a = 0 normal, 1 bold, 5 blink,
// 7 reverse and c an ANSI colour 0..7 (red = 1, so the PC's BGR order is swapped).
void TextScreen::interpretEscape() {
  // esc_ holds what followed ESC, e.g. "[0;36m" or "[3h".
  if (esc_.size() < 2 || esc_[0] != '[') return;
  char final = esc_.back();
  std::string body = esc_.substr(1, esc_.size() - 2);
  if (final == 'm') {
    static constexpr uint8_t kAnsiToPc[8] = {0, 4, 2, 6, 1, 5, 3, 7};
    uint8_t attr = ttyAttr_;
    size_t pos = 0;
    if (body.empty()) attr = 0x07;
    while (pos <= body.size() && !body.empty()) {
      size_t semi = body.find(';', pos);
      std::string part = body.substr(pos, semi == std::string::npos ? std::string::npos : semi - pos);
      int v = part.empty() ? 0 : std::atoi(part.c_str());
      if (v == 0) attr = 0x07;
      else if (v == 1) attr |= 0x08;
      else if (v == 5) attr |= 0x80;
      else if (v == 7) attr = 0x70;
      else if (v >= 30 && v <= 37) attr = static_cast<uint8_t>((attr & 0xF8) | kAnsiToPc[v - 30]);
      else if (v >= 40 && v <= 47) attr = static_cast<uint8_t>((attr & 0x8F) | (kAnsiToPc[v - 40] << 4));
      if (semi == std::string::npos) break;
      pos = semi + 1;
    }
    ttyAttr_ = attr;
  } else if (final == 'h') {
    // Mode set: the console driver sets the video mode through the BIOS, which blanks the
    // screen; every mode the program asks for is shown as the 80 x 25 text screen.
    clear();
  } else if (final == 'J') {
    clear();
  }
}

void TextScreen::teletype(uint8_t ch) {
  if (escActive_) {
    esc_.push_back(static_cast<char>(ch));
    bool done = (esc_.size() == 1 && ch != '[') || (esc_.size() > 1 && std::isalpha(ch)) || esc_.size() > 16;
    if (done) {
      escActive_ = false;
      interpretEscape();
      esc_.clear();
    }
    return;
  }
  switch (ch) {
    case 27:
      escActive_ = true;
      esc_.clear();
      return;
    case '\r':
      cursorColumn_ = 0;
      break;
    case '\n':
      if (++cursorRow_ >= kRows) {
        cursorRow_ = kRows - 1;
        scrollUp();
      }
      break;
    case 8:
      if (cursorColumn_ > 0) --cursorColumn_;
      break;
    case 7:
      ++bells_;
      break;
    default:
      cells_[cursorRow_][cursorColumn_] = Cell{ch, ttyAttr_};
      if (observer_) observer_->cellWritten(cursorColumn_, cursorRow_, cells_[cursorRow_][cursorColumn_]);
      if (++cursorColumn_ >= kColumns) {
        cursorColumn_ = 0;
        if (++cursorRow_ >= kRows) {
          cursorRow_ = kRows - 1;
          scrollUp();
        }
      }
      break;
  }
  ++version_;
}

std::string TextScreen::rowText(int row) const {
  std::string s;
  for (const Cell& c : cells_[row]) s.push_back(static_cast<char>(c.ch));
  return s;
}

std::string TextScreen::text() const {
  std::string s;
  for (int r = 0; r < kRows; ++r) {
    s += rowText(r);
    s.push_back('\n');
  }
  return s;
}

}  // namespace qfv
