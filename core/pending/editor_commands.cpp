// Commands whose module has not landed yet: each returns to its menu with a note.
#include "core/commands.h"
#include "core/pending/pending.h"

namespace qfv {

void editTitle() { notAvailable("SPECTRUM TITLE"); }
void zeroInterval() { notAvailable("INTERVAL ZERO"); }
void reverseSpectrum(float) {}
void reverseWithCentreDialog() { notAvailable("REVERSE"); }
void cutOffEnd() { notAvailable("CUT OFF END"); }
void divideDoubleSpectrum() { notAvailable("DIVIDE"); }
void editFitBounds() { notAvailable("FIT BOUNDS"); }

}  // namespace qfv
