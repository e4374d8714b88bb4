#pragma once
// Writing the current fit model in velocity units: to a T-matrix file the reader takes
// again, or page by page to the screen (writeTmatrix of core/commands.h).
#include <cstdint>

namespace qfv {

// Counts one screen line; past 22 it asks for a key, clears the screen and starts again at 0.
void pageCounter(int32_t& counter);

// The model's items on a connected unit: the file layout, or the screen layout with the page
// counter called before each item after the header.
void writeTmatrixItems(int unit, bool screen, int32_t& counter);

}  // namespace qfv
