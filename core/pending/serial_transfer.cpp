// Commands whose module has not landed yet: each returns to its menu with a note.
#include "core/commands.h"
#include "core/pending/pending.h"

namespace qfv {

void transferFromAnalyser(bool& failed) { failed = true; notAvailable("SPECTRUM via COM"); }

}  // namespace qfv
