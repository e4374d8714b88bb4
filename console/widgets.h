#pragma once
// Menu bar, positioned texts, console escape sequences, line editor; the number reader and
// writer (io/number_io.h) come with them.
#include <cstdint>
#include <string_view>

#include "io/number_io.h"
#include "state/state.h"

namespace qfv {

// Returns 0 for ESC or Ctrl-C, else the chosen item (1..count).
void showMenu(int defaultItem, int& choice, int count, const MenuText* items, const MenuText& title);
// display text: two length digits then the text; written from (column + 1, row).
void showTextAt(int column, int row, std::string_view displayText, uint8_t attr);
// Convenience: a plain text shown as the display text of its own length.
void showPlainTextAt(int column, int row, std::string_view text, uint8_t attr = 0x4E);
void setConsoleColours(char attributeDigit, char colourDigit);
void setConsoleMode(int mode);
// text: 80 characters edited in place; result 0 on ENTER, -1 on ESC.
void editLine(int column, int row, char* text, int maxLength, int layout, int& result);

}  // namespace qfv
