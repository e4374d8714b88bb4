#pragma once
// The save dialog for spectra and fitted curves.
namespace qfv {

// kind: 0 unformatted ("UNF"), 1 ASCII ("ASC"), 2 fitted curve ("FIT"). failed is true when
// the file cannot be opened or written.
void saveSpectrumDialog(int kind, bool& failed);

}  // namespace qfv
