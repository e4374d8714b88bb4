#pragma once
// FIT "F3: PARAMETERS": start values asked for every parameter, then the parameters to fix
// and their values, the model rebuilt from the working copy %@%.TMX in between.
namespace qfv {

void enterParameters();

// The rebuild from the working copy for the selection in the working session's paramIndex,
// with its messages; freeCount follows the flags and counts the model then holds.
void rebuildModel();

}  // namespace qfv
