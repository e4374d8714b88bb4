// EDITOR F6: the centre is the calibration's zero-velocity channel when it lies inside the
// spectrum, else it is asked for.
#include "console/widgets.h"
#include "dialogs/working_forms.h"
#include "dialogs/dialog_text.h"
#include "dialogs/menu_commands.h"
#include "spectrum/edit_helpers.h"
#include "program/editor_commands.h"

namespace qfv {

void reverseWithCentreDialog() {
  Session& s = workingSession;
  const int32_t n = s.spectrum.channelCount;
  if (n < 2) return;  // a single channel has nothing to exchange
  float v = s.calibration.calCentre;
  if (!(1.0f < v && v < static_cast<float>(n))) {
    for (;;) {
      writeTextAtCursor(1, 2, " Chnl no.(REAL) to reverse spectrum around (v=0 ch.)");
      bool error = false;
      readNumber(v, false, s.consoleUnits.inputUnit, error);
      if (error) continue;
      if (reversibleCentre(v, n)) break;
      soundRefusal();
    }
  }
  reverseSpectrum(s, {v});
}

void reverseSpectrum(float centre) { reverseSpectrum(workingSession, {centre}); }

}  // namespace qfv
