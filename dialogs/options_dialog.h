#pragma once
// The console pieces the options and colour dialogs share.
#include <cstdint>
#include <string_view>

namespace qfv {

// Reads a typed answer from the input unit and takes an integer field from it.
bool readIntegerAnswer(int width, int32_t& value);
// Text written cell by cell from (column, row), cursor left after it; the console's open
// record ends there.
void writeTextAt(int column, int row, std::string_view text);
void blankRow(int row);

}  // namespace qfv
