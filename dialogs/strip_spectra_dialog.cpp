// The strip dialog: the two numbers, the picker, the confirmation for the current spectrum
// alone, and the messages of a failed strip.
#include "dialogs/strip_spectra_dialog.h"
#include "dialogs/working_forms.h"

#include <string>

#include "console/bios.h"
#include "console/file_picker.h"
#include "console/messages.h"
#include "console/widgets.h"
#include "state/state.h"
#include "io/format.h"
#include "io/unit.h"
#include "spectrum/arithmetic.h"
#include "spectrum/file_names.h"

namespace qfv {

namespace {

void write(const std::string& record, bool advance = true) {
  io::writeRecord(consoleUnits.outputUnit, record, advance);
}

// Asks until the answer reads as a number; ENTER keeps the value.
void askNumber(const std::string& text, float& value) {
  for (;;) {
    write(text, false);
    bool error = false;
    readNumber(value, true, consoleUnits.inputUnit, error);
    if (!error) return;
    write(std::string(" Keyboard I/O error. Try again.") + " " + "Any key to continue", false);
    readKey();
  }
}

// No file chosen: whether the factor and constant are to be applied to the current spectrum.
bool confirmCurrentAlone(float factor, float constant) {
  write(" ");
  write(" No spectrum chosen ");
  write(" to multiply the current spectrum by : " + io::formatG(factor, 10, 3));
  write(" and  add to the current spectrum    : " + io::formatG(constant, 10, 3));
  write(" press ENTER else ESC ", false);
  return readKey() == 13;
}

bool run(const StripRequest& request) {
  const StripOutcome outcome = stripSpectra(workingSession, request);
  if (outcome.status == StripStatus::kReadFailed) {
    clearScreen();
    io::console().closeRecord();
  }
  if (!outcome.changed()) messageAndWait(outcome.message);
  return outcome.changed();
}

}  // namespace

void stripSpectra(bool& failed) {
  StripRequest request;
  askNumber(" Constant to add or ENTER:", request.constant);
  askNumber(" Strip factor (ENTER for -1.0 to subtract):", request.factor);
  failed = false;

  const std::string pattern = spectrumSearchPattern().substr(0, FileName::size());
  int16_t status = 0;
  std::string chosen = toCountedString(FileName().view());
  pickFile(toCountedString(pattern), status, chosen);
  const FileName path(upperCase(fromCountedString(chosen).view()));
  const std::string whole = countedText(chosen);

  bool changed = false;
  if (status == 0 && whole.size() > FileName::size()) {
    // Cut to its field the name would be another file's: refused.
    clearScreen();
    io::console().closeRecord();
    fileNameTooLong(whole);
    clearScreen();
  } else if (status == 0) {
    request.secondFile = path;
    changed = run(request);
  } else if (status == 1) {
    changed = confirmCurrentAlone(request.factor, request.constant) && run(request);
  } else {
    clearScreen();
  }
  failed = !changed;
}

}  // namespace qfv
