// The status save and restore of the menus: a failure's message and its key wait.
#include "dialogs/status_dialog.h"
#include "dialogs/working_forms.h"

#include <string>

#include "console/messages.h"
#include "dialogs/menu_commands.h"
#include "program/status_file.h"
#include "fit/fit_driver.h"

namespace qfv {

bool saveStatusFile() {
  const StatusSaveOutcome out = saveStatus(workingSession);
  if (out.status == StatusSaveOutcome::Status::kSaved) return true;
  for (const std::string& line : out.messages) message(line);
  anyKeyToContinue();
  return false;
}

void saveStatus() { saveStatusFile(); }

void restoreStatus() {
  const StatusRestoreOutcome out = restoreStatus(workingSession);
  if (out.status != StatusRestoreOutcome::Status::kRestored) {
    for (const std::string& line : out.messages) message(line);
    anyKeyToContinue();  // the next menu would clear the message at once
  }
  if (out.statisticsStale) recomputeFinalStatistics();
}

}  // namespace qfv
