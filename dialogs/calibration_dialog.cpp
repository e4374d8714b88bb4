// The calibration dialogs: the linear factor, its inverse and the centre, or the sinusoidal
// amplitude and centre, then the calibration of the working session.
#include "dialogs/calibration_dialog.h"
#include "dialogs/working_forms.h"
#include "dialogs/dialog_text.h"

#include <string>

#include "console/bios.h"
#include "console/messages.h"
#include "console/widgets.h"
#include "spectrum/edit_helpers.h"
#include "state/state.h"
#include "io/format.h"
#include "io/unit.h"
#include "spectrum/calibration.h"
#include "spectrum/spectrum_operations.h"

namespace qfv {

namespace {

void write(const std::string& record, bool advance = true) {
  io::writeRecord(consoleUnits.outputUnit, record, advance);
}

// A number typed after a prompt; ENTER keeps value. False when the entry does not read.
bool readAnswer(float& value) {
  bool error = false;
  readNumber(value, true, consoleUnits.inputUnit, error);
  return !error;
}

void wrongInput() {
  write(std::string(" Wrong input") + " " + "\a", false);
  io::console().closeRecord();
  anyKeyToContinue();
}

void linearDialog(bool& modelInvalid) {
  const Calibration& calibration = workingSession.calibration;
  CalibrationRequest request;
  request.factor = calibration.calFactor;
  request.centre = calibration.calCentre;
  clearScreen();
  writeTextAtCursor(0, 1, "MM/S per channel or        ENTER: " + io::formatF(request.factor, 9, 4) + "   ? ");
  if (!readAnswer(request.factor) || !linearFactorAccepted(request.factor)) return wrongInput();
  request.inverse = 1.0f / request.factor;
  writeTextAtCursor(0, 3, " Channel per mm/s or      ENTER: " + io::formatF(request.inverse, 9, 4) + "   ? ");
  if (!readAnswer(request.inverse) || !linearInverseAccepted(request.inverse)) return wrongInput();
  writeTextAtCursor(0, 5, " Zero-velocity channel or ENTER: " + io::formatF(request.centre, 9, 3) + "   ? ");
  if (!readAnswer(request.centre)) return wrongInput();
  const CalibrationOutcome outcome = calibrate(workingSession, request);
  if (!outcome.warning.empty()) {
    write(" \a " + outcome.warning);
    anyKeyToContinue();
  }
  if (outcome.modelInvalid) modelInvalid = true;
  writeTextAtCursor(0, 22, " Any key to continue");
  readKey();
}

// Asks at a prompt until the answer reads; an empty line gives 0.0.
float askSinusoidal(int row, const std::string& text, int answerColumn, int answerRow) {
  for (;;) {
    writeTextAtCursor(0, row, text);
    setCursor(answerColumn, answerRow);
    float value = 0.0f;
    if (readAnswer(value)) return value;
  }
}

void sinusoidalDialog() {
  CalibrationRequest request;
  request.linear = false;
  request.amplitude = askSinusoidal(
      1, " Sinusoidal velocity amlitude:  " + io::formatF(workingSession.calibration.calAmplitude, 5, 1), 33, 2);
  request.centre = askSinusoidal(
      3, " Zero-velocity channel or ENTER: " + io::formatF(workingSession.calibration.calCentre, 7, 1), 35, 3);
  calibrate(workingSession, request);
}

}  // namespace

void calibrateVelocity(bool& modelInvalid) {
  modelInvalid = false;
  StateFlags& flags = workingSession.flags;
  flags.linearScale = workingSession.profile.option(Option::kCalibrationType) == 0;
  if (!flags.hasSpectrum) {
    write(" " + calibrate(workingSession, {}).message);
    write(" ");
    anyKeyToContinue();
    return;
  }
  if (flags.linearScale) linearDialog(modelInvalid);
  else sinusoidalDialog();
}

}  // namespace qfv
