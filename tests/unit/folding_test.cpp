#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <random>
#include <utility>
#include <vector>

#include "state/state.h"
#include "dialogs/working_forms.h"
#include "spectrum/folding.h"

namespace qfv {
namespace {

// Channels count from 1 here, the array from 0. The reference lets tests write counts as well as
// read them.
float& ch(int i) { return spectrum.counts[static_cast<size_t>(i - 1)]; }

// Distinct, exactly representable counts.
float original(int i) { return static_cast<float>((i * 37) % 1009 + 1); }

// Channels beyond n are filled too, so a test can tell whether they were touched. The fit range
// leaves out five channels at each end: 6 to 1019 for 1024.
void load(int n) {
  initWorkingState();
  spectrum.channelCount = n;
  for (int i = 1; i <= kMaxChannels; ++i) ch(i) = original(i);
  spectrum.fitFirst = 6;
  spectrum.fitLast = n - 5;
}

// Corrects by one turn only, so x must lie between 1 - n and 2n: with 1024 channels, -255 becomes
// 769.
int wrap(int x, int n) { return x < 1 ? x + n : (x > n ? x - n : x); }

TEST(Fold, NewChannelsAreSumsOfMirrorPairs) {
  struct Case {
    int n;
    float typed;
    int left;  // first pair of the rounded point
    int right;
  };
  // The typed point is rounded to the nearest half, a tie going up: 512.2 gives 512, 512.25 and
  // 512.3 give 512.5. A whole point pairs its channel with itself; a half point pairs its two
  // neighbours.
  const Case cases[] = {
      {1024, 512.5f, 512, 513}, {1024, 512.0f, 512, 512}, {1024, 256.5f, 256, 257}, {1024, 512.3f, 512, 513},
      {1024, 512.2f, 512, 512}, {1024, 512.25f, 512, 513}, {1023, 512.0f, 512, 512}, {512, 1.0f, 1, 1},
      {512, 512.0f, 512, 512},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.n << " channels, point " << c.typed);
    load(c.n);
    foldSpectrumAt(c.typed);
    // New channel h holds the innermost pair, channel 1 the outermost. For 1024 channels at 256.5,
    // j = 1 takes 256 - 512 + 1 = -255, wrapped to 769, and 257 + 512 - 1 = 768.
    const int h = c.n / 2;
    EXPECT_EQ(spectrum.channelCount, h);
    for (int j = 1; j <= h; ++j)
      ASSERT_EQ(ch(j), original(wrap(c.left - h + j, c.n)) + original(wrap(c.right + h - j, c.n))) << j;
    for (int j = h + 1; j <= kMaxChannels; ++j) ASSERT_EQ(ch(j), original(j));
  }
}

TEST(Fold, NamedChannelsOfTheExamples) {
  load(1024);
  foldSpectrumAt(512.5f);
  for (int j : {1, 100, 512}) EXPECT_EQ(ch(j), original(j) + original(1025 - j));
  load(1024);
  foldSpectrumAt(512.0f);
  // On a whole point the channel is its own mirror and counts twice.
  EXPECT_EQ(ch(512), 2.0f * original(512));
  load(1024);
  foldSpectrumAt(256.5f);
  EXPECT_EQ(ch(1), original(769) + original(768));
  EXPECT_EQ(ch(512), original(256) + original(257));
}

// Halving 1023 drops the remainder, giving 511 channels and a last fit channel of 511 - 5 = 506. A
// first bound that still fits is kept.
TEST(Fold, FlagsAndBounds) {
  load(1023);
  spectrum.fitFirst = 9;
  foldSpectrumAt(511.5f);
  EXPECT_EQ(spectrum.channelCount, 511);
  EXPECT_EQ(spectrum.fitFirst, 9);
  EXPECT_EQ(spectrum.fitLast, 506);
  EXPECT_TRUE(flags.folded);
  EXPECT_TRUE(flags.hasSpectrum);
  EXPECT_GT(spectrum.displayMax, spectrum.displayMin);
  // A first bound beyond the halved spectrum would leave no fit range.
  load(1024);
  spectrum.fitFirst = 900;
  foldSpectrumAt(512.5f);
  EXPECT_EQ(spectrum.fitLast, 507);
  EXPECT_EQ(spectrum.fitFirst, 1);
}

TEST(FoldingSearch, ExactMirrorIsFoundBetweenTheHalves) {
  load(1024);
  for (int j = 1; j <= 512; ++j) ch(1025 - j) = ch(j);
  FoldingTable table;
  int32_t best = 0;
  float point = 0.0f;
  searchFoldingPoint(1, 1024, table, best, point);
  EXPECT_EQ(point, 512.5f);
  EXPECT_EQ(table.point[static_cast<size_t>(best - 1)], 512.5f);
  EXPECT_EQ(table.sum[static_cast<size_t>(best - 1)], 0.0f);
  for (int row = 1; row <= kFoldingRows; ++row) {
    // Rows go up by half a channel from (1024 - 1) / 2 - 5 = 506 in whole numbers, so the mirror
    // at 512.5 is row 14.
    EXPECT_EQ(table.point[static_cast<size_t>(row - 1)], 506.0f + 0.5f * static_cast<float>(row - 1));
    if (row != best) {
      EXPECT_GT(table.sum[static_cast<size_t>(row - 1)], 0.0f);
    }
  }
}

// On a flat spectrum every row sums to 0, so only the rule for ties decides.
TEST(FoldingSearch, EqualSumsKeepTheEarlierRow) {
  load(64);
  for (int i = 1; i <= 64; ++i) ch(i) = 7.0f;
  FoldingTable table;
  int32_t best = 0;
  float point = 0.0f;
  searchFoldingPoint(1, 64, table, best, point);
  EXPECT_EQ(best, 1);
  EXPECT_EQ(point, 26.0f);  // (64 - 1) / 2 - 5
}

// Sums of squared differences across a point, channels taken round the spectrum as a circle,
// over the pairs of two distinct channels and scaled to the mid + 1 pairs every candidate walks.
float circularSum(int n, int c, bool half) {
  auto index = [&](int x) { return ((x - 1) % n + n) % n + 1; };
  const int mid = (n - 1) / 2;
  float s = 0.0f;
  int distinct = 0;
  for (int k = 0; k <= mid; ++k) {
    const int a = index(c - k), b = index(c + k + (half ? 1 : 0));
    const float d = original(a) - original(b);
    s = s + d * d;
    if (a != b) ++distinct;
  }
  if (distinct == 0 || distinct == mid + 1) return s;
  return static_cast<float>(static_cast<double>(s) * (mid + 1) / distinct);
}

TEST(FoldingSearch, ShortSpectraReadOnlyTheirOwnChannels) {
  // Up to 12 channels the first centre tried lies below channel 1 (for 12, 11 / 2 - 5 = 0); from
  // 13 on it lies inside.
  for (int n : {1, 2, 8, 12, 13, 40}) {
    SCOPED_TRACE(n);
    load(n);
    // Channels past the end poison any sum that reads them.
    for (int i = n + 1; i <= kMaxChannels; ++i) ch(i) = std::numeric_limits<float>::quiet_NaN();
    FoldingTable table;
    int32_t best = 0;
    float point = 0.0f;
    searchFoldingPoint(1, n, table, best, point);
    for (int j = 1; j <= 11; ++j) {
      // Each centre fills two neighbouring rows, first the whole point c, then c + 0.5.
      const int c = (n - 1) / 2 - 5 + j - 1;
      ASSERT_EQ(table.sum[static_cast<size_t>(2 * j - 2)], circularSum(n, c, false)) << c;
      ASSERT_EQ(table.sum[static_cast<size_t>(2 * j - 1)], circularSum(n, c, true)) << c;
    }
    EXPECT_GE(best, 1);
    EXPECT_LE(best, kFoldingRows);
  }
}

// Noisy spectra of two halves that mirror each other about the point between the middle
// channels: the counting noise alone (a whole-channel point pairs one channel with itself, so
// a bare sum has one noise term fewer there), and broad lines as a field distribution gives.
struct NoisySeries {
  const char* name;
  int channels;
  int copies;
  float depth;  // of the broad lines, relative to the base line; 0: noise alone
};

std::vector<float> noisyMirror(const NoisySeries& series, std::mt19937& random) {
  const int n = series.channels;
  const double middle = n / 2 + 0.5;
  std::vector<float> counts(static_cast<size_t>(n));
  std::normal_distribution<double> normal;
  for (int j = 1; j <= n; ++j) {
    // A triangular sweep from -10 to +10 mm/s and back; twelve broad sextets from 22 to 33 T.
    const double v = (std::fabs(j - middle) - n / 4.0) * 10.0 / (n / 4.0);
    double y = 1.0;
    for (int field = 0; field < 12; ++field) {
      const double scale = (22.0 + field) / 33.0;
      const double position[6] = {-5.33, -3.08, -0.84, 0.84, 3.08, 5.33};
      const double weight[6] = {3, 2, 1, 1, 2, 3};
      for (int l = 0; l < 6; ++l) {
        const double t = (v - 0.3 - position[l] * scale) / 0.3;
        y -= series.depth * weight[l] / 12.0 / 12.0 / (1.0 + t * t);
      }
    }
    const double mean = 1.0E4 * y;
    counts[static_cast<size_t>(j - 1)] = static_cast<float>(std::round(mean + std::sqrt(mean) * normal(random)));
  }
  return counts;
}

TEST(FoldingSearch, NoisyMirrorsFavourNoKindOfPoint) {
  const NoisySeries flat{"noise alone", 128, 4000, 0.0f};
  const NoisySeries broad{"broad lines", 1024, 20, 3.0f};
  std::mt19937 random(20250103);
  // Noise alone: the sums of a point on a channel and of the point half a channel above it
  // agree on average.
  double difference = 0, total = 0;
  for (int copy = 0; copy < flat.copies; ++copy) {
    load(flat.channels);
    const std::vector<float> counts = noisyMirror(flat, random);
    std::copy(counts.begin(), counts.end(), spectrum.counts.begin());
    FoldingTable table;
    int32_t best = 0;
    float point = 0.0f;
    searchFoldingPoint(1, flat.channels, table, best, point);
    for (int j = 0; j < kFoldingRows / 2; ++j) {
      difference += table.sum[static_cast<size_t>(2 * j)] - table.sum[static_cast<size_t>(2 * j + 1)];
      total += table.sum[static_cast<size_t>(2 * j)] + table.sum[static_cast<size_t>(2 * j + 1)];
    }
  }
  // A bare sum misses 1 of 64 noise terms: a relative difference of -1/64 between the kinds.
  const double relative = 2.0 * difference / total;
  EXPECT_LT(std::fabs(relative), 1.0 / 64.0 / 3.0) << flat.name;
  // Broad lines: the point between the middle channels, in every copy but one at most.
  int right = 0;
  for (int copy = 0; copy < broad.copies; ++copy) {
    load(broad.channels);
    const std::vector<float> counts = noisyMirror(broad, random);
    std::copy(counts.begin(), counts.end(), spectrum.counts.begin());
    FoldingTable table;
    int32_t best = 0;
    float point = 0.0f;
    searchFoldingPoint(1, broad.channels, table, best, point);
    if (point == 512.5f) ++right;
  }
  EXPECT_GE(right, broad.copies - 1) << broad.name;
}

// The display range spans the least count above 0 and the greatest over the fit range,
// widened by 5 % of their span, wherever in the range (and in its lanes) they lie.
TEST(DisplayRange, LeastPositiveAndGreatestCountOfTheFitRange) {
  struct Case {
    int first, last;
    std::vector<std::pair<int, float>> set;  // channel, count over a background of 500
    float least, greatest;
  };
  const float nan = std::numeric_limits<float>::quiet_NaN();
  // In the second case channels 5 and 1020, just outside the range, hold more extreme counts, so a
  // bound off by one would show.
  const Case cases[] = {
      {1, 1024, {{1, 3.0f}, {1024, 900.0f}}, 3.0f, 900.0f},
      {6, 1019, {{6, 7.0f}, {1019, 901.0f}, {5, 1.0f}, {1020, 2000.0f}}, 7.0f, 901.0f},
      // the extremes in the last channels, after the last whole vector of the range
      {3, 17, {{16, 2.0f}, {17, 600.0f}}, 2.0f, 600.0f},
      // zero, negative and undefined counts are neither
      {1, 100, {{10, 0.0f}, {11, -5.0f}, {12, nan}, {13, 4.0f}, {99, 1.0E9f}}, 4.0f, 1.0E9f},
      {7, 7, {{7, 42.0f}}, 42.0f, 42.0f},
  };
  for (const Case& c : cases) {
    SpectrumData sp;
    std::fill(sp.counts.begin(), sp.counts.end(), 500.0f);
    for (const auto& [channel, count] : c.set) sp.counts[static_cast<size_t>(channel - 1)] = count;
    sp.fitFirst = c.first;
    sp.fitLast = c.last;
    computeDisplayRange(sp);
    // For 3 and 900 the span is 897 and the margin 44.85, giving -41.85 to 944.85. A single
    // channel has span 0, so both ends equal its count.
    const float span = c.greatest - c.least;
    EXPECT_EQ(sp.displayMin, c.least - 0.05f * span) << c.first << ".." << c.last;
    EXPECT_EQ(sp.displayMax, c.greatest + 0.05f * span) << c.first << ".." << c.last;
  }
}

}  // namespace
}  // namespace qfv
