#pragma once
// Small pieces the dialogs share: text at a screen position, a typed integer answer and the
// sound of a refused answer.
#include <cstdint>
#include <string_view>

namespace qfv {

// Reads a typed answer from the input unit and takes an integer field from it.
bool readIntegerAnswer(int width, int32_t& value);
// Text written cell by cell from (column, row), cursor left after it; the console's open
// record ends there.
void writeTextAt(int column, int row, std::string_view text);
void blankRow(int row);

// Text written where the cursor has been placed; the cursor stays after it and the next
// console record starts on a new line.
void writeTextAtCursor(int column, int row, std::string_view text);

// The line " " followed by the bell, with which a refused answer is sounded.
void soundRefusal();

}  // namespace qfv
