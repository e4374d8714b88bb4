#include "core/pending/pending.h"

#include <string>

#include "console/bios.h"
#include "core/state.h"
#include "io/unit.h"

namespace qfv {

void notAvailable(std::string_view what) {
  io::writeRecord(consoleUnits.outputUnit, " " + std::string(what) + " is not available in this build");
  io::writeRecord(consoleUnits.outputUnit, " Any key to continue", false);
  readKey();
  io::console().closeRecord();
}

}  // namespace qfv
