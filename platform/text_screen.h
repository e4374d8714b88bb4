#pragma once
// The PC's 80 x 25 colour text screen: plain state, no I/O.
#include <array>
#include <cstdint>
#include <string>

namespace qfv {

struct Cell {
  uint8_t ch = ' ';
  uint8_t attr = 0x07;
  bool operator==(const Cell&) const = default;
};

// Told about every cell the screen writes, every scroll and every clear, so that a graphics
// mode can draw the BIOS text into its picture.
class TextObserver {
 public:
  virtual ~TextObserver() = default;
  virtual void cellWritten(int column, int row, const Cell& cell) = 0;
  virtual void scrolledUp() = 0;
  virtual void cleared() = 0;
};

class TextScreen {
 public:
  static constexpr int kColumns = 80;
  static constexpr int kRows = 25;

  TextScreen() { clear(); }

  // BIOS 10h/09h: all cells blank in attribute 07, cursor home.
  void clear();
  void writeCell(int column, int row, uint8_t ch, uint8_t attr);
  const Cell& cell(int column, int row) const { return cells_[row][column]; }

  void setCursor(int column, int row);
  int cursorColumn() const { return cursorColumn_; }
  int cursorRow() const { return cursorRow_; }
  // 1 normal underline, 0 hidden, -1 block (the BIOS 10h/01h shapes the program uses).
  void setCursorShape(int shape) { cursorShape_ = shape > 0 ? 1 : (shape == 0 ? 0 : -1); ++version_; }
  int cursorShape() const { return cursorShape_; }

  // Teletype output as the DOS console driver does it: CR, LF, BS, BEL, the ESC [ ... m and
  // ESC [ n h sequences, wrap at column 80 and scroll past the last row.
  void teletype(uint8_t ch);
  void teletype(const std::string& text) {
    for (unsigned char c : text) teletype(c);
  }
  uint8_t teletypeAttr() const { return ttyAttr_; }
  void setTeletypeAttr(uint8_t a) { ttyAttr_ = a; }
  void scrollUp();

  // Text of one row (trailing blanks kept) and the whole screen, rows joined with '\n'.
  std::string rowText(int row) const;
  std::string text() const;
  // Count of BEL characters received; the front end rings the bell when it changes.
  uint64_t bells() const { return bells_; }
  // Changes whenever anything visible changes, so presenters can skip unchanged frames.
  uint64_t version() const { return version_; }
  // nullptr: nobody is told.
  void setObserver(TextObserver* observer) { observer_ = observer; }

 private:
  void interpretEscape();

  std::array<std::array<Cell, kColumns>, kRows> cells_{};
  int cursorColumn_ = 0;
  int cursorRow_ = 0;
  int cursorShape_ = 1;
  uint8_t ttyAttr_ = 0x07;
  uint64_t bells_ = 0;
  uint64_t version_ = 0;
  // Escape sequence being collected (ESC already seen when escActive_).
  bool escActive_ = false;
  std::string esc_;
  TextObserver* observer_ = nullptr;
};

}  // namespace qfv
