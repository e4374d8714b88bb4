// Commands whose module has not landed yet: each returns to its menu with a note.
#include "core/commands.h"
#include "core/pending/pending.h"

namespace qfv {

float modelValueAt(float) { return 0.0f; }
void runFit() { notAvailable("FIT"); }

}  // namespace qfv
