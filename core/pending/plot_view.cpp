// Commands whose module has not landed yet: each returns to its menu with a note.
#include "core/commands.h"
#include "core/pending/pending.h"

namespace qfv {

void runPlotView(int32_t& changed) { changed = 0; notAvailable("DISPLAY"); }

}  // namespace qfv
