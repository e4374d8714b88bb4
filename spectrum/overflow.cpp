// EDITOR "F3: OVERFLOW CORRECTION": the limit, the overflows of channel one, full or partial.
#include "spectrum/overflow.h"

#include <cstdlib>
#include <string>

#include "console/bios.h"
#include "console/widgets.h"
#include "core/commands.h"
#include "core/edit_helpers.h"
#include "io/format.h"
#include "io/unit.h"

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

void applyOverflowCorrection(float limit, int32_t overflows, bool partial) {
  auto& c = spectrum.counts;
  const int32_t count = spectrum.channelCount;
  if (count < 1) return;
  if (!partial) {
    const float added = static_cast<float>(overflows) * limit;
    for (int32_t i = 0; i < count; ++i) c[static_cast<size_t>(i)] = added + c[static_cast<size_t>(i)];
    return;
  }
  const float threshold = limit * 0.75f;
  int32_t n = overflows;
  float prev = c[0];
  c[0] = static_cast<float>(n) * limit + c[0];
  for (int32_t i = 1; i < count; ++i) {
    const float d = c[static_cast<size_t>(i)] - prev;
    if (d > threshold) --n;
    if (d < -threshold) ++n;
    prev = c[static_cast<size_t>(i)];
    c[static_cast<size_t>(i)] = static_cast<float>(n) * limit + c[static_cast<size_t>(i)];
  }
}

void correctOverflows() {
  const float limit = askLimit();
  const int32_t overflows = askOverflows();
  writeTextAtCursor(1, 5, " Type P for partial overflow:");
  const int32_t key = readKey();
  if (key >= 32 && key <= 255) consoleWrite(std::string(1, static_cast<char>(key)));
  io::console().closeRecord();
  applyOverflowCorrection(limit, overflows, key == 'P' || key == 'p');
  computeDisplayRange();
  flags.hasSpectrum = true;
}

}  // namespace qfv
