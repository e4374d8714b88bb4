// One-line text editor on the screen: cursor keys, insert and overwrite, delete.
#include <array>
#include <cstring>

#include "console/bios.h"
#include "console/widgets.h"
#include "platform/keys.h"
#include "platform/pc.h"

namespace qfv {

namespace {

// Copies in and out move all 80 characters whatever maxLength is, so the caller's text must have
// 80 readable and writable bytes; no terminator is looked for or added.
constexpr int kBufferLength = 80;
constexpr int kColumns = 80;

class LineEditor {
 public:
  LineEditor(int column, int row, const char* text, int maxLength)
      : column_(column), row_(row), max_(maxLength < 1 ? 1 : (maxLength > kBufferLength ? kBufferLength : maxLength)) {
    std::memcpy(buf_.data(), text, kBufferLength);
    // The field takes the colours the console writes in at the moment.
    attr_ = pc().screen.teletypeAttr();
  }

  // Returns 0 on ENTER (buffer copied to text), -1 on ESC.
  int run(char* text) {
    // Blanks frame the field at column_ and column_ + max_ + 1. The text starts one column in, so
    // position p_ lies at screen column column_ + p_.
    put(column_, ' ');
    for (int i = 1; i <= max_; ++i) put(column_ + i, buf_[i - 1]);
    put(column_, ' ');
    for (;;) {
      const int32_t k = readKey();
      if (k == key::kEnter) {
        std::memcpy(text, buf_.data(), kBufferLength);
        setCursorShape(1);
        return 0;
      }
      if (k == key::kEsc) {
        setCursorShape(1);
        return -1;
      }
      handle(k);
      setCursorShape(insert_ ? -1 : 1);
      // Redrawing moves the cursor cell by cell, so it is put back at the edit position after the
      // key is handled.
      setCursor(column_ + p_, row_);
    }
  }

 private:
  void handle(int32_t k) {
    if (k == key::kIns) {
      insert_ = !insert_;
    } else if (k == key::kRight) {
      if (p_ < max_) ++p_;
    } else if (k == key::kLeft) {
      if (p_ > 1) --p_;
    } else if (k == key::kEnd) {
      p_ = max_;
    } else if (k == key::kHome) {
      p_ = 1;
    } else if (k == key::kBackspace) {
      if (p_ > 1) {
        --p_;
        deleteAtCursor();
      }
    } else if (k == key::kDel) {
      deleteAtCursor();
    } else if (k >= 0 && k <= 255) {
      const char ch = static_cast<char>(k);
      if (insert_) {
        // Runs from the end so that no character is overwritten before it is moved; the last one
        // drops out. With max_ 5 and p_ 2, X typed into ABCDE gives AXBCD.
        for (int i = max_; i > p_; --i) buf_[i - 1] = buf_[i - 2];
        buf_[p_ - 1] = ch;
        redrawFromCursor();
      } else {
        buf_[p_ - 1] = ch;
        put(column_ + p_, ch);
      }
      // At the last position the cursor stays, so further typing replaces that character.
      if (p_ < max_) ++p_;
    }
    // Other extended keys do nothing.
  }

  void deleteAtCursor() {
    // With max_ 5 and p_ 2, ABCDE becomes ACDE and a blank.
    for (int i = p_; i < max_; ++i) buf_[i - 1] = buf_[i];
    buf_[max_ - 1] = ' ';
    redrawFromCursor();
  }

  void redrawFromCursor() {
    for (int i = p_; i <= max_; ++i) put(column_ + i, buf_[i - 1]);
  }

  void put(int column, char ch) {
    if (column < 0 || column >= kColumns) return;
    setCursor(column, row_);
    writeCell(static_cast<uint8_t>(ch), attr_);
  }

  int column_;
  int row_;
  int max_;
  // 1-based and kept within 1..max_; the character under the cursor is buf_[p_ - 1].
  int p_ = 1;
  bool insert_ = false;
  uint8_t attr_ = 0x07;
  std::array<char, kBufferLength> buf_{};
};

}  // namespace

void editLine(int column, int row, char* text, int maxLength, int layout, int& result) {
  LineEditor editor(column, layout == 80 ? row + 1 : row, text, maxLength);
  result = editor.run(text);
}

}  // namespace qfv
