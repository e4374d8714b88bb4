#pragma once
// FIT "F8"/"F9": the current model written as a T-matrix file or shown on the screen.
#include <cstdint>

namespace qfv {

// mode 1: to a file (name asked); anything else: the screen, page by page.
void writeTmatrix(int mode);

// Counts one screen line; past 22 it asks for a key, clears the screen and starts again at 0.
void pageCounter(int32_t& counter);

}  // namespace qfv
