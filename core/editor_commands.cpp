// The title editor, interval zeroing, cutting off the end and the fit-bounds dialog.
#include <cstring>
#include <string>

#include "console/bios.h"
#include "console/widgets.h"
#include "app/commands.h"
#include "core/edit_helpers.h"
#include "io/format.h"
#include "io/unit.h"

namespace qfv {

namespace {

// Marks an answer of ENTER alone in the interval dialog: readNumber keeps it unchanged.
constexpr float kEnterMark = 1.103E-32f;

void prompt(std::string_view text) { io::writeRecord(consoleUnits.outputUnit, text, false); }

// One typed line read as an integer field of the given width; false when it is no integer.
bool readIntegerField(int width, int32_t& value) {
  std::string line;
  if (!io::readRecord(consoleUnits.inputUnit, line)) return false;
  return io::readI(line, width, value);
}

// A channel asked with the interval prompt; false when the answer was ENTER alone.
bool askChannel(std::string_view text, float& x) {
  for (;;) {
    prompt(io::formatA(text, 47));
    bool error = false;
    readNumber(x, true, consoleUnits.inputUnit, error);
    if (!error) return x != kEnterMark;
  }
}

}  // namespace

void editTitle() {
  io::writeRecord(consoleUnits.outputUnit, " Editor commands : ");
  io::writeRecord(consoleUnits.outputUnit,
                  std::string(" <- -> End Home Ins B_Space/Del Esc to") + " abort Return to accept ");
  char work[80];
  std::memset(work, ' ', sizeof work);
  std::memcpy(work, spectrum.title.c.data(), Title::size());
  int result = -1;
  editLine(4, 5, work, static_cast<int>(Title::size()), 0, result);
  if (result == 0) spectrum.title = Title(std::string_view(work, Title::size()));
}

void zeroInterval() {
  clearScreen();
  const int32_t n = spectrum.channelCount;
  float x = kEnterMark;
  int32_t a = 0;
  for (;;) {
    if (!askChannel(" First channel of interval to zero or Enter:", x)) return;
    a = truncateToInt(x);
    if (a >= 1 && a <= n) break;
    x = kEnterMark;  // a refused answer is not kept, so ENTER at the repeated prompt leaves
  }
  int32_t b = 0;
  for (;;) {
    if (!askChannel(" Last  channel of interval to zero or Enter:", x)) return;
    b = truncateToInt(x);
    if (b >= a && b <= n) break;
    x = kEnterMark;
  }
  for (int32_t i = a; i <= b; ++i) spectrum.counts[static_cast<size_t>(i - 1)] = 0.0f;
  computeDisplayRange();
}

void cutOffEnd() {
  const int32_t m = spectrum.channelCount;
  for (;;) {
    prompt(" Last channel to keep:");
    int32_t value = 0;
    if (!readIntegerField(4, value)) continue;
    // A count above the current one, or below the first channel, cannot be kept.
    if (value > m || value < 0) {
      soundRefusal();
      continue;
    }
    spectrum.channelCount = value == 0 ? m : value;
    break;
  }
  const int32_t n = spectrum.channelCount;
  if (n - 21 < spectrum.fitFirst) spectrum.fitFirst = n - 21;
  if (n - 6 < spectrum.fitLast) spectrum.fitLast = n - 6;
  keepFitRangeValid();
}

}  // namespace qfv
