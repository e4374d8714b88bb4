// Commands whose module has not landed yet: each returns to its menu with a note.
#include "core/commands.h"
#include "core/pending/pending.h"

namespace qfv {

void loadSpectrumFromPicker(bool& failed) { failed = true; notAvailable("SPECTRUM from FILE"); }
void loadSpectrumByName(bool& failed) { failed = true; }
void saveSpectrumDialog(int, bool& failed) { failed = true; notAvailable("SAVE"); }

}  // namespace qfv
