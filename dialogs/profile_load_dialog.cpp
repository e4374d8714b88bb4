// The profile load at start-up and from the options dialog: an improper file is said so,
// with a key wait, before the program goes on with the default profile.
#include "console/bios.h"
#include "dialogs/working_forms.h"
#include "dialogs/menu_commands.h"
#include "program/profile.h"
#include "dialogs/dialog_text.h"
#include "io/unit.h"

namespace qfv {

void loadProfile(const FileName& fileName) {
  const ProfileLoadOutcome out = loadProfile(workingSession, {fileName});
  if (out.status == ProfileLoadOutcome::Status::kLoaded) return;
  clearScreen();
  io::console().closeRecord();
  writeTextAt(1, 23, out.messages.front());
  readKey();
}

}  // namespace qfv
