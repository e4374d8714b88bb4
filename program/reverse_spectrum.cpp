// Reversing the spectrum around a channel.
#include <utility>

#include "spectrum/edit_helpers.h"
#include "program/editor_commands.h"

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
void reverseBlock(std::array<float, kMaxChannels>& c, int32_t first, int32_t n, int32_t i, int32_t j,
                  bool errorsToo) {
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

bool reversibleCentre(float centre, int32_t n) { return reversibleAround(mirrorPoint(centre), n); }

ReverseOutcome reverseSpectrum(Session& s, const ReverseRequest& r) {
  const int32_t n = s.spectrum.channelCount;
  const MirrorPoint m = mirrorPoint(r.centre);
  ReverseOutcome out;
  out.centreUsed = m.point;
  if (!reversibleAround(m, n)) {
    out.status = ReverseOutcome::Status::kCentreOutside;
    return out;
  }
  if (n > kMaxChannels) {
    out.status = ReverseOutcome::Status::kTooLong;
    return out;
  }
  auto& c = s.spectrum.counts;
  const bool errorsToo = s.flags.divided && 2 * n <= kMaxChannels;
  reverseBlock(c, 1, n, m.left, m.right, errorsToo);
  // The second pass needs its whole block inside the channel array; on a divided spectrum
  // the errors have already moved with their ratios, and a second pass would undo that.
  if (!s.flags.linearScale && !s.flags.divided && kSecondBlockOffset + n <= kMaxChannels)
    reverseBlock(c, kSecondBlockOffset + 1, n, m.left + kSecondBlockOffset, m.right + kSecondBlockOffset, false);
  return out;
}

}  // namespace qfv
