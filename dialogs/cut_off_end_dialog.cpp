// EDITOR F8: the last channel to keep, a bell for a count the spectrum does not have.
#include <string>

#include "dialogs/menu_commands.h"
#include "dialogs/working_forms.h"
#include "dialogs/dialog_text.h"
#include "spectrum/edit_helpers.h"
#include "program/editor_commands.h"
#include "io/format.h"
#include "io/unit.h"

namespace qfv {

void cutOffEnd() {
  Session& s = workingSession;
  for (;;) {
    io::writeRecord(s.consoleUnits.outputUnit, " Last channel to keep:", false);
    std::string line;
    int32_t value = 0;
    if (!io::readRecord(s.consoleUnits.inputUnit, line) || !io::readI(line, 4, value)) continue;
    if (cutOffEnd(s, {value}).status == CutOffEndOutcome::Status::kCut) return;
    soundRefusal();
  }
}

}  // namespace qfv
