#pragma once
// FIT F2 with the keyboard chosen: the model's header, title, names and coefficients asked on
// the console.

namespace qfv {

// failed: the model could not be taken (see enterTmatrix).
void readTmatrixFromKeyboard(bool& failed);

}  // namespace qfv
