// Commands whose module has not landed yet: each returns to its menu with a note.
#include "core/commands.h"
#include "core/pending/pending.h"

namespace qfv {

void loadProfile(const FileName&) {}
void editOptions() { notAvailable("OPTIONS"); }
void editEgaColours(int32_t&) {}

}  // namespace qfv
