/*
 * Tests reverseSpectrum, which mirrors the channels of the working spectrum about a centre. The
 * fixture labels every channel with its own number, so after a reversal a value tells where it
 * came from. The expected source is worked out separately by partner(), and the tests compare
 * channel by channel, including the channels that must stay put. Spectrum and flags are shared
 * records, so a looping test writes back the labels that its previous pass moved.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "app/commands.h"
#include "dialogs/working_forms.h"
#include "state/state.h"

namespace qfv {
namespace {

// Channel numbers start at 1 and the array at 0, hence the shift.
float& ch(int i) { return spectrum.counts[static_cast<size_t>(i - 1)]; }

// Channel i holds base + i, so every value names the channel it came from.
void label(int first, int last, float base) {
  for (int i = first; i <= last; ++i) ch(i) = base + static_cast<float>(i);
}

// The partner of channel x for a reversal about centre v: 2v - x taken into 1..n.
int partner(int x, double v, int n) {
  // With v = 0.5 and n = 512, channel 1 gives 1 - 1 = 0, which wraps to 512. With v = 100.5,
  // channel 356 gives 201 - 356 = -155, which wraps to 357.
  int y = static_cast<int>(std::lround(2.0 * v)) - x;
  while (y < 1) y += n;
  while (y > n) y -= n;
  return y;
}

class Reverse : public ::testing::Test {
 protected:
  void SetUp() override {
    initWorkingState();
    label(1, kMaxChannels, 0.0f);
  }
};

TEST_F(Reverse, SendsEveryChannelToItsMirrorAndRoundsTheCentreToHalfChannels) {
  struct Case {
    int n;
    float typed;
    double used;  // the centre after rounding to half channels
  };
  // Twice the centre is rounded to a whole number, halves upward: 256.25 gives 512.5, then 513, so
  // 256.5 is used, while 256.2 gives 512.4, then 512, so 256.0.
  const Case cases[] = {
      {512, 256.5f, 256.5}, {512, 256.0f, 256.0}, {512, 256.3f, 256.5}, {512, 256.25f, 256.5},
      {512, 256.2f, 256.0}, {512, 256.76f, 257.0}, {512, 0.7f, 0.5},    {512, 100.5f, 100.5},
      {512, 512.0f, 512.0}, {511, 300.5f, 300.5}, {9, 5.5f, 5.5},       {1024, 3.0f, 3.0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.n << " channels, centre " << c.typed);
    label(1, kMaxChannels, 0.0f);
    spectrum.channelCount = c.n;
    reverseSpectrum(c.typed);
    for (int x = 1; x <= c.n; ++x) ASSERT_EQ(ch(x), static_cast<float>(partner(x, c.used, c.n))) << "channel " << x;
    for (int x = c.n + 1; x <= kMaxChannels; ++x) ASSERT_EQ(ch(x), static_cast<float>(x));
  }
}

TEST_F(Reverse, NamedPairsAndFixedChannels) {
  struct Case {
    float centre;
    std::vector<std::pair<int, int>> exchanged;
    std::vector<int> kept;
  };
  // A whole centre keeps its own channel and the one half a spectrum away: about 256, channel 512
  // gives 512 - 512 = 0, which wraps back to 512. A half centre on 512 channels leaves no channel
  // fixed.
  const Case cases[] = {
      {256.5f, {{1, 512}, {256, 257}}, {}},
      {256.0f, {{255, 257}, {1, 511}}, {256, 512}},
      {100.5f, {{1, 200}, {356, 357}}, {}},
      {0.7f, {{1, 512}}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.centre);
    label(1, kMaxChannels, 0.0f);
    spectrum.channelCount = 512;
    reverseSpectrum(c.centre);
    for (auto [a, b] : c.exchanged) {
      EXPECT_EQ(ch(a), static_cast<float>(b));
      EXPECT_EQ(ch(b), static_cast<float>(a));
    }
    for (int k : c.kept) EXPECT_EQ(ch(k), static_cast<float>(k));
  }
}

TEST_F(Reverse, ErrorsOfADividedSpectrumMoveWithTheirRatios) {
  for (bool linear : {true, false}) {
    SCOPED_TRACE(linear ? "linear scale" : "sinusoidal scale");
    spectrum.channelCount = 256;
    flags.divided = true;
    flags.linearScale = linear;
    label(1, 256, 0.0f);
    // Channel 257 gets 257 + 744 = 1001, the error of channel 1.
    label(257, 512, 1000.0f - 256.0f);  // the error of channel i is 1000 + i
    label(513, kMaxChannels, 0.0f);
    reverseSpectrum(100.5f);
    for (int x = 1; x <= 256; ++x) {
      const int p = partner(x, 100.5, 256);
      ASSERT_EQ(ch(x), static_cast<float>(p));
      ASSERT_EQ(ch(256 + x), 1000.0f + static_cast<float>(p));
    }
  }
}

// The upper block starts at channel 513 whatever the channel count, so with 300 channels it ends
// at 812. Channels 301 to 512 and those from 813 up belong to neither block and must stay.
TEST_F(Reverse, SinusoidalScaleReversesTheUpperBlockTheSameWay) {
  spectrum.channelCount = 300;
  flags.linearScale = false;
  reverseSpectrum(120.0f);
  for (int x = 1; x <= 300; ++x) {
    ASSERT_EQ(ch(x), static_cast<float>(partner(x, 120.0, 300)));
    ASSERT_EQ(ch(512 + x), static_cast<float>(512 + partner(x, 120.0, 300)));
  }
  for (int x = 301; x <= 512; ++x) ASSERT_EQ(ch(x), static_cast<float>(x));
  for (int x = 813; x <= kMaxChannels; ++x) ASSERT_EQ(ch(x), static_cast<float>(x));
}

// With 600 channels the spectrum itself runs past channel 512, so there is no separate upper block
// to mirror.
TEST_F(Reverse, LongSpectrumOnASinusoidalScaleKeepsItsUpperChannels) {
  spectrum.channelCount = 600;
  flags.linearScale = false;
  reverseSpectrum(300.5f);
  for (int x = 1; x <= 600; ++x) ASSERT_EQ(ch(x), static_cast<float>(partner(x, 300.5, 600)));
  for (int x = 601; x <= kMaxChannels; ++x) ASSERT_EQ(ch(x), static_cast<float>(x));
}

TEST_F(Reverse, CentresOutsideTheSpectrumChangeNothing) {
  // The centre 0.2 doubles to 0.4 and rounds to 0, below the lowest centre 0.5, and 1.0e30 is far
  // beyond what an int holds. The labels are not rewritten between passes because no pass may move
  // them.
  for (float centre : {0.2f, -4.0f, 513.0f, 1.0e30f}) {
    SCOPED_TRACE(centre);
    spectrum.channelCount = 512;
    reverseSpectrum(centre);
    for (int x = 1; x <= kMaxChannels; ++x) ASSERT_EQ(ch(x), static_cast<float>(x));
  }
}

}  // namespace
}  // namespace qfv
