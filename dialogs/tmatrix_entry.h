#pragma once
// FIT "F2: T-MATRIX": the model from a file chosen in the picker or typed at the keyboard,
// the working copy %@%.TMX written beside it and the model listed; the end both ways share.
#include "fit/tmatrix_reader.h"

namespace qfv {

// The units of the file read and of the working copy.
constexpr int kTmatrixInputUnit = 2;
constexpr int kTmatrixCopyUnit = 3;

// mode 1: from a file; 2: from the keyboard. failed: a coefficient line held no number, or
// the chosen name was too long for its field.
void enterTmatrix(int mode, bool& failed);

// The steps that end a read into the working session, in file (unit 2 open) or keyboard
// mode: the working copy written (unit 3), the units closed, the outcome shown, and on
// success hasTmatrix and tmatrixFileName set and the model listed.
void finishTmatrixRead(const TmatrixRead& result, bool fileMode, bool& failed);

}  // namespace qfv
