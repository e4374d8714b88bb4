// EDITOR F2: the title edited in place on the line editor.
#include <cstring>
#include <string>

#include "console/widgets.h"
#include "dialogs/working_forms.h"
#include "dialogs/menu_commands.h"
#include "program/editor_commands.h"
#include "io/unit.h"

namespace qfv {

void editTitle() {
  Session& s = workingSession;
  io::writeRecord(s.consoleUnits.outputUnit, " Editor commands : ");
  io::writeRecord(s.consoleUnits.outputUnit,
                  std::string(" <- -> End Home Ins B_Space/Del Esc to") + " abort Return to accept ");
  char work[80];
  std::memset(work, ' ', sizeof work);
  std::memcpy(work, s.spectrum.title.c.data(), Title::size());
  int result = -1;
  editLine(4, 5, work, static_cast<int>(Title::size()), 0, result);
  if (result == 0) setTitle(s, {Title(std::string_view(work, Title::size()))});
}

}  // namespace qfv
