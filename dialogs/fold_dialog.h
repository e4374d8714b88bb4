#pragma once
// EDITOR "F5: FOLD SPECTRUM": the refusals, the automatic search shown as a table, the point.
namespace qfv {

void foldSpectrum(bool& failed);

}  // namespace qfv
