// The fold of a session's spectrum and the search for its folding point.
#include "spectrum/folding.h"

#include <algorithm>
#include <array>
#include <string>
#include <vector>

#include "spectrum/edit_helpers.h"
#include "fit/kernel_target.h"

namespace qfv {

namespace {

constexpr float kNoSumYet = 1.0E20f;
constexpr int32_t kHalfWindow = 5;

// A sum over pairs that differ as if taken over all of them; in double, so a sum already over
// all pairs comes back unchanged.
float onSameFooting(float sum, int32_t pairs, int32_t allPairs) {
  if (pairs <= 0 || pairs == allPairs) return sum;
  return static_cast<float>(static_cast<double>(sum) * allPairs / pairs);
}

}  // namespace

QFV_HOT void searchFoldingPoint(const SpectrumData& spectrum, int32_t first, int32_t last, FoldingTable& table,
                                int32_t& bestRow, float& point) {
  const int32_t count = last - first + 1;
  table = FoldingTable{};
  bestRow = 1;
  point = 0.0f;
  if (count < 1) return;
  // Channels are taken round the spectrum as on a circle, so that even the candidates of a
  // very short spectrum read only channels first..last.
  auto wrap = [&](int32_t x) { return first + ((x - first) % count + count) % count; };
  float best = kNoSumYet;
  const int32_t mid = (last - first) / 2;
  const int32_t lo = mid - kHalfWindow;
  // The channels every candidate reads, unwrapped once: from the lowest one reached going
  // down to the highest going up.
  const int32_t lowest = lo - mid;
  const size_t span = static_cast<size_t>(2 * mid + 2 * kHalfWindow + 2);
  // The candidates side by side, one a lane, each summed over k in increasing order as the
  // search defines it; the lanes past the last candidate read the zeros behind the channels.
  constexpr int kCandidates = 2 * kHalfWindow + 1;
  constexpr int kLanes = 8;
  constexpr int kVectors = (kCandidates + kLanes - 1) / kLanes;
  typedef float Lanes __attribute__((vector_size(4 * kLanes)));
  typedef float LanesUnaligned __attribute__((vector_size(4 * kLanes), aligned(4), may_alias));
  constexpr size_t kPadding = kVectors * kLanes - kCandidates + 1;
  std::array<float, kMaxChannels + 2 * kHalfWindow + 2 + kPadding> onStack;
  std::vector<float> onHeap;
  float* round = onStack.data();
  if (span + kPadding > onStack.size()) {
    onHeap.resize(span + kPadding);
    round = onHeap.data();
  }
  // Consecutive channels round the circle: from the first one wrapped up to the last, then
  // from the first channel on, as often as the span needs.
  int32_t channel = wrap(lowest);
  for (size_t filled = 0; filled < span; channel = first) {
    const size_t run = std::min(span - filled, static_cast<size_t>(last - channel + 1));
    std::copy_n(spectrum.counts.data() + (channel - 1), run, round + filled);
    filled += run;
  }
  std::fill(round + span, round + span + kPadding, 0.0f);
  // Candidate j (1-based) mirrors about channel lo + j - 1, which is round[mid + j - 1]. The
  // lanes are given by reference: a vector returned by value would cross from this build of
  // the search to the calling convention of the lambda's own.
  auto at = [round](int32_t i) -> const LanesUnaligned& { return *reinterpret_cast<const LanesUnaligned*>(round + i); };
  Lanes s1[kVectors] = {};
  Lanes s2[kVectors] = {};
  for (int32_t k = 0; k <= mid; ++k) {
    for (int v = 0; v < kVectors; ++v) {
      const int32_t c = mid + v * kLanes;
      const Lanes x = at(c - k);
      const Lanes d1 = x - at(c + k);
      const Lanes d2 = x - at(c + k + 1);
      s1[v] = s1[v] + d1 * d1;
      s2[v] = s2[v] + d2 * d2;
    }
  }
  // A pair of a channel with itself adds nothing to its sum: the point on a channel always has
  // one (the channel itself), the point between channels has one on an odd count (the channel
  // opposite). Each sum is the mean over its pairs of distinct channels, times mid + 1.
  const int32_t pairs1 = mid;
  const int32_t pairs2 = count % 2 == 1 ? mid : mid + 1;
  for (int32_t j = 1; j <= kCandidates; ++j) {
    const int32_t c = lo + j - 1;
    const float sum1 = onSameFooting(s1[(j - 1) / kLanes][(j - 1) % kLanes], pairs1, mid + 1);
    const float sum2 = onSameFooting(s2[(j - 1) / kLanes][(j - 1) % kLanes], pairs2, mid + 1);
    if (sum1 < best) {
      best = sum1;
      bestRow = 2 * j - 1;
    }
    if (sum2 < best) {
      best = sum2;
      bestRow = 2 * j;
    }
    table.point[static_cast<size_t>(2 * j - 2)] = static_cast<float>(c);
    table.sum[static_cast<size_t>(2 * j - 2)] = sum1;
    table.point[static_cast<size_t>(2 * j - 1)] = static_cast<float>(c) + 0.5f;
    table.sum[static_cast<size_t>(2 * j - 1)] = sum2;
  }
  point = table.point[static_cast<size_t>(bestRow - 1)];
}

void foldSpectrumAt(Session& s, float point) {
  SpectrumData& spectrum = s.spectrum;
  auto countAt = [&spectrum](int32_t channel) { return spectrum.counts[static_cast<size_t>(channel - 1)]; };
  const MirrorPoint m = mirrorPoint(point);
  const int32_t n = spectrum.channelCount;
  const int32_t h = n / 2;
  std::array<float, kMaxChannels> folded{};
  // The pairs before either side goes round the end of the spectrum, in a loop without the
  // turns; then the rest, turning round.
  const int32_t straight = std::max(0, std::min({h, m.left, n - m.right + 1}));
  for (int32_t i = 1; i <= straight; ++i)
    folded[static_cast<size_t>(h - i)] = countAt(m.left - i + 1) + countAt(m.right + i - 1);
  int32_t l = m.left - straight;
  int32_t r = m.right + straight;
  for (int32_t i = straight + 1; i <= h; ++i) {
    if (l < 1) l += n;
    if (r > n) r -= n;
    folded[static_cast<size_t>(h - i)] = countAt(l) + countAt(r);
    --l;
    ++r;
  }
  std::copy(folded.begin(), folded.begin() + h, spectrum.counts.begin());
  spectrum.channelCount = h;
  s.flags.folded = true;
  spectrum.fitLast = h - 5;
  keepFitRangeValid(spectrum);
  computeDisplayRange(spectrum);
  s.flags.hasSpectrum = true;
}

std::string foldRefusal(const Session& s) {
  if (s.flags.divided) return " Double spectra should not be folded!";
  if (s.flags.folded) return " Already folded!";
  // Halving a single channel would leave no spectrum at all.
  if (s.spectrum.channelCount < 2) return " Spectrum too short to fold!";
  return {};
}

}  // namespace qfv
