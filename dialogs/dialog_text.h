#pragma once
// Small pieces the dialogs share: text at a screen position and the sound of a refused answer.
#include <string_view>

namespace qfv {

// Text written where the cursor has been placed; the cursor stays after it and the next
// console record starts on a new line.
void writeTextAtCursor(int column, int row, std::string_view text);

// The line " " followed by the bell, with which a refused answer is sounded.
void soundRefusal();

}  // namespace qfv
