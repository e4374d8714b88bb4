#include "dialogs/dialog_text.h"
#include "dialogs/working_forms.h"

#include <string>

#include "console/bios.h"
#include "io/unit.h"
#include "state/state.h"

namespace qfv {

void writeTextAtCursor(int column, int row, std::string_view text) {
  io::console().closeRecord();
  setCursor(column, row);
  consoleWrite(std::string(text));
}

void soundRefusal() { io::writeRecord(consoleUnits.outputUnit, " \a"); }

}  // namespace qfv
