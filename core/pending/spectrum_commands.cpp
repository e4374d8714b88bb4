// Commands whose module has not landed yet: each returns to its menu with a note.
#include "core/commands.h"
#include "core/pending/pending.h"

namespace qfv {

void foldSpectrum(bool& failed) { failed = true; notAvailable("FOLD"); }
void stripSpectra(bool& failed) { failed = true; notAvailable("STRIP"); }
void correctOverflows() { notAvailable("OVERFLOW CORRECTION"); }
void calibrateVelocity(bool& modelInvalid) { modelInvalid = false; notAvailable("CALIBRATION"); }

}  // namespace qfv
