// EDITOR F9: the division's messages, then the framed key wait.
#include <string>

#include "console/messages.h"
#include "dialogs/working_forms.h"
#include "dialogs/menu_commands.h"
#include "program/editor_commands.h"

namespace qfv {

void divideDoubleSpectrum() {
  const DivideOutcome out = divideDoubleSpectrum(workingSession);
  for (const std::string& line : out.messages) message(line);
  messageAndFramedWait(" ");
}

}  // namespace qfv
