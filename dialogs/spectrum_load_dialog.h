#pragma once
// TRANSFER "F1: SPECTRUM from FILE" and the load of the spectrum the acquisition program names.
namespace qfv {

// The spectrum chosen in the file picker; failed when it could not be read.
void loadSpectrumFromPicker(bool& failed);
// The spectrum named by the acquisition program's exchange file.
void loadSpectrumByName(bool& failed);

}  // namespace qfv
