// The overflow dialog: its three answers, each asked again until it is acceptable.
#include "dialogs/overflow_dialog.h"
#include "dialogs/working_forms.h"
#include "dialogs/dialog_text.h"

#include <cstdlib>
#include <string>

#include "console/bios.h"
#include "console/widgets.h"
#include "spectrum/edit_helpers.h"
#include "state/state.h"
#include "io/format.h"
#include "io/unit.h"
#include "spectrum/overflow.h"

namespace qfv {

namespace {

constexpr float kDefaultLimit = 65535.0f;
constexpr float kLargestLimit = 1.0E10f;
constexpr int32_t kMostOverflows = 1000;

float askLimit() {
  for (;;) {
    writeTextAtCursor(1, 1, " Overflow limit (ENTER for 65535):");
    float limit = kDefaultLimit;
    bool error = false;
    readNumber(limit, true, consoleUnits.inputUnit, error);
    if (!error && limit >= 0.0f && limit <= kLargestLimit) return limit;
  }
}

int32_t askOverflows() {
  for (;;) {
    writeTextAtCursor(1, 3, " Number of overflows in channel one:");
    std::string line;
    int32_t n = 0;
    if (!io::readRecord(consoleUnits.inputUnit, line) || !io::readI(line, 6, n)) continue;
    if (std::abs(n) <= kMostOverflows) return n;
    io::writeRecord(consoleUnits.outputUnit, "  Bad input");
  }
}

}  // namespace

void correctOverflows() {
  OverflowRequest request;
  request.limit = askLimit();
  request.overflows = askOverflows();
  writeTextAtCursor(1, 5, " Type P for partial overflow:");
  const int32_t key = readKey();
  if (key >= 32 && key <= 255) consoleWrite(std::string(1, static_cast<char>(key)));
  io::console().closeRecord();
  request.partial = key == 'P' || key == 'p';
  correctOverflows(workingSession, request);
}

}  // namespace qfv
