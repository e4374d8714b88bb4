// The fit-bounds dialog: the current bounds shown, each bound asked until it is taken.
#include "dialogs/fit_bounds_dialog.h"
#include "dialogs/working_forms.h"
#include "dialogs/dialog_text.h"

#include <string>

#include "console/bios.h"
#include "spectrum/edit_helpers.h"
#include "state/state.h"
#include "io/format.h"
#include "io/unit.h"
#include "spectrum/spectrum_operations.h"

namespace qfv {

namespace {

// One typed line read as an integer field of the given width; false when it is no integer.
bool readIntegerField(int width, int32_t& value) {
  std::string line;
  if (!io::readRecord(consoleUnits.inputUnit, line)) return false;
  return io::readI(line, width, value);
}

}  // namespace

void editFitBounds() {
  const SpectrumData& spectrum = workingSession.spectrum;
  clearScreen();
  io::writeRecord(consoleUnits.outputUnit, " Current FIT bounds:" + io::formatI(spectrum.fitFirst, 5) + " and" +
                                               io::formatI(spectrum.fitLast, 5));
  int32_t first = 0;
  for (;;) {
    writeTextAtCursor(1, 2, " Type left FIT bound and/or ENTER :");
    if (!readIntegerField(5, first)) continue;
    if (first >= 0) break;
    soundRefusal();
  }
  // The bounds change together once the right one is taken; a refused one is asked again.
  for (;;) {
    clearScreen();
    writeTextAtCursor(1, 2, " Type right FIT bound and/or ENTER:");
    int32_t last = 0;
    if (!readIntegerField(5, last)) continue;
    if (setFitBounds(workingSession, {first, last}).ok) return;
    soundRefusal();
  }
}

}  // namespace qfv
