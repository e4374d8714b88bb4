// Commands whose module has not landed yet: each returns to its menu with a note.
#include "core/commands.h"
#include "core/pending/pending.h"

namespace qfv {

void saveStatus() { notAvailable("STATUS SAVE"); }
void restoreStatus() { notAvailable("STATUS RESTORE"); }

}  // namespace qfv
