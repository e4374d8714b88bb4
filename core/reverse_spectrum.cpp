// Reversing the spectrum around a channel, and the centre dialog of EDITOR F6.
#include <utility>

#include "console/widgets.h"
#include "app/commands.h"
#include "core/edit_helpers.h"

namespace qfv {

namespace {

// The block of a sinusoidal scale that is reversed a second time starts after channel 512.
constexpr int32_t kSecondBlockOffset = 512;

// The rounded centre lies where one wrap brings every index of the walk into 1..N.
bool reversibleAround(const MirrorPoint& m, int32_t n) {
  return n >= 1 && m.point >= 0.5f && m.point <= static_cast<float>(n) + 0.5f;
}

// Exchanges channel pairs walking outwards from (i, j) over the block first..first + n - 1,
// wrapping round its ends; with errorsToo the pairs n channels above move along.
void reverseBlock(int32_t first, int32_t n, int32_t i, int32_t j, bool errorsToo) {
  auto& c = spectrum.counts;
  const int32_t last = first + n - 1;
  for (int32_t step = 0; step < n / 2; ++step) {
    if (i < first) i += n;
    if (j > last) j -= n;
    std::swap(c[static_cast<size_t>(i - 1)], c[static_cast<size_t>(j - 1)]);
    if (errorsToo) std::swap(c[static_cast<size_t>(n + i - 1)], c[static_cast<size_t>(n + j - 1)]);
    --i;
    ++j;
  }
}

}  // namespace

void reverseSpectrum(float centre) {
  const int32_t n = spectrum.channelCount;
  const MirrorPoint m = mirrorPoint(centre);
  if (!reversibleAround(m, n) || n > kMaxChannels) return;
  const bool errorsToo = flags.divided && 2 * n <= kMaxChannels;
  reverseBlock(1, n, m.left, m.right, errorsToo);
  // The second pass needs its whole block inside the channel array; on a divided spectrum
  // the errors have already moved with their ratios, and a second pass would undo that.
  if (!flags.linearScale && !flags.divided && kSecondBlockOffset + n <= kMaxChannels)
    reverseBlock(kSecondBlockOffset + 1, n, m.left + kSecondBlockOffset, m.right + kSecondBlockOffset, false);
}

void reverseWithCentreDialog() {
  const int32_t n = spectrum.channelCount;
  if (n < 2) return;  // a single channel has nothing to exchange
  float v = calibration.calCentre;
  if (!(1.0f < v && v < static_cast<float>(n))) {
    for (;;) {
      writeTextAtCursor(1, 2, " Chnl no.(REAL) to reverse spectrum around (v=0 ch.)");
      bool error = false;
      readNumber(v, false, consoleUnits.inputUnit, error);
      if (error) continue;
      if (reversibleAround(mirrorPoint(v), n)) break;
      soundRefusal();
    }
  }
  reverseSpectrum(v);
}

}  // namespace qfv
