#pragma once
// FIT F2 from a file: the model read from the file chosen in the picker.

namespace qfv {

// The picker, the open and the read; failed: a coefficient line held no number, or the chosen
// name was too long for its field.
void readTmatrixFromFile(bool& failed);

}  // namespace qfv
