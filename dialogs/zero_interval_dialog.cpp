// EDITOR F4: the first and last channel of the interval to zero, ENTER to leave.
#include <string_view>

#include "console/bios.h"
#include "dialogs/working_forms.h"
#include "console/widgets.h"
#include "dialogs/menu_commands.h"
#include "spectrum/edit_helpers.h"
#include "program/editor_commands.h"
#include "io/format.h"
#include "io/unit.h"

namespace qfv {

namespace {

// Marks an answer of ENTER alone in the interval dialog: readNumber keeps it unchanged.
constexpr float kEnterMark = 1.103E-32f;

// A channel asked with the interval prompt; false when the answer was ENTER alone.
bool askChannel(const ConsoleUnits& units, std::string_view text, float& x) {
  for (;;) {
    io::writeRecord(units.outputUnit, io::formatA(text, 47), false);
    bool error = false;
    readNumber(x, true, units.inputUnit, error);
    if (!error) return x != kEnterMark;
  }
}

}  // namespace

void zeroInterval() {
  Session& s = workingSession;
  clearScreen();
  const int32_t n = s.spectrum.channelCount;
  float x = kEnterMark;
  int32_t a = 0;
  for (;;) {
    if (!askChannel(s.consoleUnits, " First channel of interval to zero or Enter:", x)) return;
    a = truncateToInt(x);
    if (a >= 1 && a <= n) break;
    x = kEnterMark;  // a refused answer is not kept, so ENTER at the repeated prompt leaves
  }
  int32_t b = 0;
  for (;;) {
    if (!askChannel(s.consoleUnits, " Last  channel of interval to zero or Enter:", x)) return;
    b = truncateToInt(x);
    if (b >= a && b <= n) break;
    x = kEnterMark;
  }
  zeroInterval(s, {a, b});
}

}  // namespace qfv
