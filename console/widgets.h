#pragma once
// Menu bar, positioned texts, console escape sequences, line editor, number reader/writer.
#include <cstdint>
#include <string_view>

#include "core/state.h"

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
void readNumber(float& value, bool keepIfEmpty, int unit, bool& error);
void writeNumber(int unit, float value, int decimals, bool leadingBlank, bool endLine, bool& error);

// Parsing rule of readNumber on a line already read (40 significant characters).
// Returns false on error; value unchanged then.
bool parseNumber(std::string_view line, float& value, bool keepIfEmpty);
// The characters writeNumber shows (without the leading blank / record logic).
std::string formatShortestNumber(float value, int decimals);

}  // namespace qfv
