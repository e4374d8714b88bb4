#pragma once
// The entry points of the commands whose dialogs have no header of their own, as the main
// loop calls them. Results come back through out-arguments; the main loop reads the
// working state.
#include <cstdint>

#include "state/state.h"

namespace qfv {

// The profile and the options
void loadProfile(const FileName& fileName);
void editOptions();
void editEgaColours(int32_t& colourCode);

// The status file
void saveStatus();
void restoreStatus();

// EDITOR and FIT commands of the main loop
void editTitle();
void zeroInterval();
void reverseSpectrum(float centre);
// The centre dialog of EDITOR F6, which then calls reverseSpectrum.
void reverseWithCentreDialog();
void cutOffEnd();
void divideDoubleSpectrum();
void editFitBounds();

// Spectrum files
void loadSpectrumFromPicker(bool& failed);
void loadSpectrumByName(bool& failed);
// kind: 0 unformatted, 1 ASCII, 2 fitted curve
void saveSpectrumDialog(int kind, bool& failed);

// The analyser line
void transferFromAnalyser(bool& failed);

// Folding, stripping, overflows, calibration
void foldSpectrum(bool& failed);
void stripSpectra(bool& failed);
void correctOverflows();
void calibrateVelocity(bool& modelInvalid);

// The T-matrix: mode 1 file, 2 keyboard
void enterTmatrix(int mode, bool& failed);
// The T-matrix writer: mode 1 file, anything else the screen
void writeTmatrix(int mode);
// The parameter entry
void enterParameters();
void renormalise();

// The plot view: changed is non-zero when the spectrum was edited in the view
void runPlotView(int32_t& changed);
// The fit report: device 0 screen, 1 LPT1, 2 LPT2, 3 the open report file (unit 3)
void writeFitReport(int device);

}  // namespace qfv
