/*
 * Writes messages as records to the console's output unit; the helpers that wait then read one key
 * and drop its code, so callers learn nothing of it.
 */
#include "working/working_session.h"
#include "console/messages.h"

#include "console/bios.h"
#include "state/state.h"
#include "io/unit.h"

namespace qfv {

void message(const std::string& record) { io::writeRecord(consoleUnits.outputUnit, record); }

void anyKeyToContinue() {
  io::writeRecord(consoleUnits.outputUnit, " Any key to continue", false);
  readKey();
}

void messageAndWait(const std::string& record) {
  message(record);
  anyKeyToContinue();
}

void messageAndFramedWait(const std::string& record) {
  message(record);
  message(kFramedPressAnyKey);
  readKey();
}

void fileNameTooLong(const std::string& path) {
  message(" FILE NAME TOO LONG (MORE THAN 64 CHARACTERS):");
  // Blank and 78 characters make 79, one short of a full row.
  message(" " + path.substr(0, 78));
  anyKeyToContinue();
}

}  // namespace qfv
