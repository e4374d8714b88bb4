// The title, interval zeroing and cutting off the end as operations on a session, and the
// fit-bounds dialog.
#include <algorithm>
#include <cstring>
#include <string>

#include "console/bios.h"
#include "console/widgets.h"
#include "core/commands.h"
#include "core/edit_helpers.h"
#include "core/editor_commands.h"
#include "io/format.h"
#include "io/unit.h"

namespace qfv {

namespace {

// One typed line read as an integer field of the given width; false when it is no integer.
bool readIntegerField(int width, int32_t& value) {
  std::string line;
  if (!io::readRecord(consoleUnits.inputUnit, line)) return false;
  return io::readI(line, width, value);
}

}  // namespace

TitleOutcome setTitle(Session& s, const TitleRequest& r) {
  s.spectrum.title = r.title;
  return {};
}

ZeroIntervalOutcome zeroInterval(Session& s, const ZeroIntervalRequest& r) {
  SpectrumData& sp = s.spectrum;
  const int32_t n = std::min(sp.channelCount, static_cast<int32_t>(kMaxChannels));
  if (r.first < 1 || r.first > n || r.last < r.first || r.last > n)
    return {ZeroIntervalOutcome::Status::kOutsideSpectrum};
  for (int32_t i = r.first; i <= r.last; ++i) sp.counts[static_cast<size_t>(i - 1)] = 0.0f;
  computeDisplayRange(sp);
  return {};
}

CutOffEndOutcome cutOffEnd(Session& s, const CutOffEndRequest& r) {
  SpectrumData& sp = s.spectrum;
  const int32_t m = sp.channelCount;
  // A count above the current one, or below the first channel, cannot be kept.
  if (r.lastToKeep > m || r.lastToKeep < 0) return {CutOffEndOutcome::Status::kRefused};
  sp.channelCount = r.lastToKeep == 0 ? m : r.lastToKeep;
  const int32_t n = sp.channelCount;
  if (n - 21 < sp.fitFirst) sp.fitFirst = n - 21;
  if (n - 6 < sp.fitLast) sp.fitLast = n - 6;
  keepFitRangeValid(sp);
  return {};
}

void editFitBounds() {
  const int32_t n = spectrum.channelCount;
  clearScreen();
  io::writeRecord(consoleUnits.outputUnit, " Current FIT bounds:" + io::formatI(spectrum.fitFirst, 5) + " and" +
                                               io::formatI(spectrum.fitLast, 5));
  const int32_t oldFirst = spectrum.fitFirst;
  const int32_t oldLast = spectrum.fitLast;
  int32_t first = 0;
  for (;;) {
    writeTextAtCursor(1, 2, " Type left FIT bound and/or ENTER :");
    if (!readIntegerField(5, first)) continue;
    if (first < 0) {
      soundRefusal();
      continue;
    }
    if (first == 0) first = oldFirst;
    if (n - 15 < first) first = n - 15;
    if (first < 1) first = 1;
    break;
  }
  spectrum.fitFirst = first;
  int32_t last = 0;
  for (;;) {
    clearScreen();
    writeTextAtCursor(1, 2, " Type right FIT bound and/or ENTER:");
    if (!readIntegerField(5, last)) continue;
    if (last == 0) last = oldLast;
    if (last > n) last = n;
    // The fit range runs upwards from the left bound.
    if (last < first) {
      soundRefusal();
      continue;
    }
    break;
  }
  spectrum.fitLast = last;
}

}  // namespace qfv
