#pragma once
// EDITOR "F7: STRIP SPECTRA": factor and constant, the second spectrum from the picker, or
// the current spectrum alone when nothing is chosen.
namespace qfv {

// failed: nothing was changed (given up, unreadable file, result out of range).
void stripSpectra(bool& failed);

}  // namespace qfv
