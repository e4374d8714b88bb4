#pragma once
// The number reader and writer of the dialogs and the files: a number read from a record of
// any unit, and written to one, in the program's free form.
#include <string>
#include <string_view>

namespace qfv {

void readNumber(float& value, bool keepIfEmpty, int unit, bool& error);
void writeNumber(int unit, float value, int decimals, bool leadingBlank, bool endLine, bool& error);

// Parsing rule of readNumber on a line already read (40 significant characters).
// Returns false on error; value unchanged then.
bool parseNumber(std::string_view line, float& value, bool keepIfEmpty);
// The characters writeNumber shows (without the leading blank / record logic).
std::string formatShortestNumber(float value, int decimals);

}  // namespace qfv
