#pragma once
// The commands the main loop calls, one declaration each, grouped by the module that owns
// them. Results come back through out-arguments; the main loop reads the working state.
#include <cstdint>

#include "core/state.h"

namespace qfv {

// core/profile
void loadProfile(const FileName& fileName);
void editOptions();
void editEgaColours(int32_t& colourCode);

// core/status_file
void saveStatus();
void restoreStatus();

// core/editor_commands
void editTitle();
void zeroInterval();
void reverseSpectrum(float centre);
// The centre dialog of EDITOR F6, which then calls reverseSpectrum.
void reverseWithCentreDialog();
void cutOffEnd();
void divideDoubleSpectrum();
void editFitBounds();

// spectrum/spectrum_reader, spectrum/save_dialog
void loadSpectrumFromPicker(bool& failed);
void loadSpectrumByName(bool& failed);
// kind: 0 unformatted, 1 ASCII, 2 fitted curve
void saveSpectrumDialog(int kind, bool& failed);

// spectrum/serial_transfer
void transferFromAnalyser(bool& failed);

// spectrum/folding, arithmetic, overflow, calibration
void foldSpectrum(bool& failed);
void stripSpectra(bool& failed);
void correctOverflows();
void calibrateVelocity(bool& modelInvalid);

// fit/tmatrix_reader: mode 1 file, 2 keyboard
void enterTmatrix(int mode, bool& failed);
// fit/tmatrix_writer: mode 1 file, anything else the screen
void writeTmatrix(int mode);
// fit/parameter_entry
void enterParameters();
void renormalise();
// fit/model_curve: the model for all channels (into the caller's array of channelCount values)
// and the model value at one (real) channel position, at the abscissa the fit uses there.
float modelValueAt(float channel);
// The line table from the current parameter values, before the model is evaluated.
void computeModelCurve();
// fit/fit_driver
void runFit();

// dialogs/plot_view_dialog: changed is non-zero when the spectrum was edited in the view
void runPlotView(int32_t& changed);
// display/fit_report: device 0 screen, 1 LPT1, 2 LPT2, 3 the open report file (unit 3)
void writeFitReport(int device);

}  // namespace qfv
