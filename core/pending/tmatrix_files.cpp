// Commands whose module has not landed yet: each returns to its menu with a note.
#include "core/commands.h"
#include "core/pending/pending.h"

namespace qfv {

void enterTmatrix(int, bool& failed) { failed = true; notAvailable("T-MATRIX ENTRY"); }
void writeTmatrix(int) { notAvailable("T-MATRIX OUTPUT"); }
void enterParameters() { notAvailable("PARAMETER ENTRY"); }
void renormalise() {}

}  // namespace qfv
