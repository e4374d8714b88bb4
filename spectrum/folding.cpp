// The fold of a session's spectrum and the search for its folding point.
#include "spectrum/folding.h"

#include <algorithm>
#include <array>
#include <string>
#include <vector>

#include "core/edit_helpers.h"

namespace qfv {

namespace {

constexpr float kNoSumYet = 1.0E20f;
constexpr int32_t kHalfWindow = 5;

}  // namespace

void searchFoldingPoint(const SpectrumData& spectrum, int32_t first, int32_t last, FoldingTable& table,
                        int32_t& bestRow, float& point) {
  auto countAt = [&spectrum](int32_t channel) { return spectrum.counts[static_cast<size_t>(channel - 1)]; };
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
  std::array<float, kMaxChannels + 2 * kHalfWindow + 2> onStack;
  std::vector<float> onHeap;
  float* round = onStack.data();
  if (span > onStack.size()) {
    onHeap.resize(span);
    round = onHeap.data();
  }
  for (size_t i = 0; i < span; ++i) round[i] = countAt(wrap(lowest + static_cast<int32_t>(i)));
  for (int32_t j = 1; j <= 2 * kHalfWindow + 1; ++j) {
    const int32_t c = lo + j - 1;
    float s1 = 0.0f;
    float s2 = 0.0f;
    const float* down = round + (c - lowest);
    const float* up = down + 1;
    for (int32_t k = 0; k <= mid; ++k) {
      const float x = down[-k];
      const float d1 = x - down[k];
      const float d2 = x - up[k];
      s1 = s1 + d1 * d1;
      s2 = s2 + d2 * d2;
    }
    if (s1 < best) {
      best = s1;
      bestRow = 2 * j - 1;
    }
    if (s2 < best) {
      best = s2;
      bestRow = 2 * j;
    }
    table.point[static_cast<size_t>(2 * j - 2)] = static_cast<float>(c);
    table.sum[static_cast<size_t>(2 * j - 2)] = s1;
    table.point[static_cast<size_t>(2 * j - 1)] = static_cast<float>(c) + 0.5f;
    table.sum[static_cast<size_t>(2 * j - 1)] = s2;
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
  int32_t l = m.left;
  int32_t r = m.right;
  for (int32_t i = 1; i <= h; ++i) {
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
