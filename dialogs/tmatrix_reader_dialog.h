#pragma once
// FIT "F2: T-MATRIX": the model from a file chosen in the picker or typed at the keyboard,
// the working copy %@%.TMX written beside it and the model listed.
#include <string>

#include "fit/tmatrix_reader.h"

namespace qfv {

// mode 1: from a file; 2: from the keyboard. failed: a coefficient line held no number, or
// the chosen name was too long for its field.
void enterTmatrix(int mode, bool& failed);

// The steps that end a read into the working session, in file (unit 2 open) or keyboard
// mode: the working copy written (unit 3), the units closed, the outcome shown, and on
// success hasTmatrix and tmatrixFileName set and the model listed.
void finishTmatrixRead(const TmatrixRead& result, bool fileMode, bool& failed);

// The path last chosen in the file picker during this run (empty before): the keyboard mode
// names its model after it too.
std::string& lastChosenTmatrixPath();

// The questions of the keyboard mode.
void readTmatrixFromKeyboard(bool& failed);

}  // namespace qfv
