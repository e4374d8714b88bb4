// The vertical function-key menu, positioned texts and the console escape sequences.
#include <string>

#include "console/bios.h"
#include "console/widgets.h"
#include "platform/keys.h"

namespace qfv {

namespace {

constexpr uint8_t kTitleAttr = 0x39;
constexpr uint8_t kItemAttr = 0x06;
constexpr uint8_t kHighlightAttr = 0x38;
constexpr uint8_t kHelpAttr = 0x4E;
constexpr int kColumns = 80;
constexpr const char* kHelpText = "CURSOR keys to choose  ESC to quit  ENTER to go";

// Writes n characters cell by cell from (column + 1, row); cells past the last column are
// dropped so nothing wraps or piles up in column 79.
void writeCells(int column, int row, std::string_view text, uint8_t attr) {
  int col = column + 1;
  for (char ch : text) {
    if (col >= 0 && col < kColumns) {
      setCursor(col, row);
      writeCell(static_cast<uint8_t>(ch), attr);
    }
    ++col;
  }
  // The cursor ends just past the text, with dropped cells counted too.
  setCursor(col, row);
}

int clampItem(int item, int count) { return item < 1 ? 1 : (item > count ? count : item); }

}  // namespace

// The two digits give the length: 05HELLO shows HELLO, while 12ABC shows just the three characters
// there are. Without two leading digits n stays 0 and nothing is drawn.
void showTextAt(int column, int row, std::string_view displayText, uint8_t attr) {
  int n = 0;
  if (displayText.size() >= 2 && displayText[0] >= '0' && displayText[0] <= '9' && displayText[1] >= '0' &&
      displayText[1] <= '9')
    n = (displayText[0] - '0') * 10 + (displayText[1] - '0');
  std::string_view body = displayText.size() > 2 ? displayText.substr(2) : std::string_view();
  // The holder is 50 characters: at most 48 of them follow the count.
  if (n > 48) n = 48;
  if (static_cast<size_t>(n) > body.size()) n = static_cast<int>(body.size());
  writeCells(column, row, body.substr(0, static_cast<size_t>(n)), attr);
}

void showPlainTextAt(int column, int row, std::string_view text, uint8_t attr) {
  writeCells(column, row, text, attr);
}

void setConsoleColours(char attributeDigit, char colourDigit) {
  // The digits '0' and '7' give ESC[0;37m: attributes reset, then a white foreground.
  std::string s = " \x1b[";
  s += attributeDigit;
  s += ";3";
  s += colourDigit;
  s += 'm';
  consoleWrite(s);
}

void setConsoleMode(int mode) {
  if (mode < 0 || mode > 6) mode = 2;
  std::string s = " \x1b[";
  s += static_cast<char>('0' + mode);
  s += 'h';
  consoleWrite(s);
}

void showMenu(int defaultItem, int& choice, int count, const MenuText* items, const MenuText& title) {
  // Ten is the limit because F1 to F10 and the digits, with 0 standing for 10, can name no more. A
  // count below 1 still reads items[0].
  if (count < 1) count = 1;
  if (count > 10) count = 10;
  const int step = count < 8 ? 2 : 1;
  // Centres the items: 5 take step 2 and offset 6, so rows 8, 10, 12, 14 and 16; 8 take step 1 and
  // offset 7, so rows 8 to 15.
  const int offset = (22 - step * count) / 2;
  auto rowOf = [&](int item) { return step * item + offset; };
  auto draw = [&](int item, uint8_t attr) { showTextAt(25, rowOf(item), items[item - 1].view(), attr); };

  setConsoleMode(3);
  setCursorShape(0);
  showTextAt(15, 1, title.view(), kTitleAttr);
  showPlainTextAt(15, 23, kHelpText, kHelpAttr);
  for (int i = 1; i <= count; ++i) draw(i, kItemAttr);

  int current = clampItem(defaultItem, count);
  draw(current, kHighlightAttr);
  // The plain colour goes on before the highlight, so a move to the current item leaves it
  // highlighted.
  auto moveTo = [&](int item) {
    draw(current, kItemAttr);
    current = item;
    draw(current, kHighlightAttr);
  };

  for (;;) {
    const int32_t k = readKey();
    if (k == key::kHome || k == key::kPgUp) {
      moveTo(1);
    } else if (k == key::kEnd || k == key::kPgDn) {
      moveTo(count);
    } else if (k == key::kUp) {
      moveTo(current == 1 ? count : current - 1);
    } else if (k == key::kDown || k == key::kSpace) {
      moveTo(current == count ? 1 : current + 1);
    } else if (k >= '0' && k <= '9') {
      const int digit = k == '0' ? 10 : k - '0';
      // A digit moves the bar without choosing, and one beyond the count goes to item 1: with 4
      // items, 7 highlights the first.
      moveTo(digit > count ? 1 : digit);
    } else if (k >= key::kF1 && k <= key::kF10 && (k & 0xFF) == 0) {
      // The scan code is in the high byte: F1 is 0x3B, giving 1, and F10 is 0x44, giving 10. A
      // function key chooses at once without ENTER; one past the count is ignored.
      const int n = (k >> 8) - 0x3A;
      if (n <= count) {
        choice = n;
        break;
      }
    } else if (k == key::kEnter) {
      choice = current;
      break;
    } else if (k == key::kEsc || k == key::kCtrlC) {
      choice = 0;
      break;
    }
  }
  setConsoleColours('0', '7');
  setCursorShape(1);
}

}  // namespace qfv
