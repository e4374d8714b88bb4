// Regression tests for faults that the random-key soak found, each named after its fault.
#include <gtest/gtest.h>

#include <string>

#include "app/commands.h"
#include "dialogs/working_forms.h"
#include "app/main_loop.h"
#include "io/unit.h"
#include "tests/support/demo_run.h"
#include "tests/support/session.h"

namespace qfv {
namespace {

// A spectrum of fewer than 11 channels was loaded with the fit bounds 6 and count - 5, the
// left one above the right one (and past the last channel).
TEST(SoakFinding, ShortSpectrumLoadKeepsTheFitBoundsInsideIt) {
  for (int count : {1, 2, 5, 6, 10, 11, 12}) {
    SCOPED_TRACE(count);
    test::DemoWorkspace ws;
    std::string file = "short spectrum\r\n";
    for (int i = 1; i <= count; ++i) file += " " + std::to_string(1000 + i) + "\r\n";
    ws.write("SPECTRA/SHORT.ASC", file);
    test::Session s("<F1><F1>SHORT.ASC\n");
    EXPECT_THROW(runProgram(), ScriptExhausted);
    ASSERT_TRUE(flags.hasSpectrum);
    ASSERT_EQ(spectrum.channelCount, count);
    EXPECT_LE(1, spectrum.fitFirst);
    EXPECT_LE(spectrum.fitFirst, spectrum.fitLast);
    EXPECT_LE(spectrum.fitLast, count);
    if (count >= 11) {  // long enough for the usual bounds
      EXPECT_EQ(spectrum.fitFirst, 6);
      EXPECT_EQ(spectrum.fitLast, count - 5);
    }
  }
}

// After a refused channel the zero-interval prompt kept the refused number, so ENTER was
// refused again and again: the only way out was to zero some channel.
TEST(SoakFinding, ZeroIntervalLeavesOnEnterAfterARefusedChannel) {
  struct Case {
    const char* keys;
    int zeroedFirst;  // 0: nothing zeroed
    int zeroedLast;
  };
  const Case cases[] = {
      {"0\n\n", 0, 0},          // first channel below 1, then ENTER
      {"600\n\n", 0, 0},        // past the last channel, then ENTER
      {"20\n10\n\n", 0, 0},     // last below first, then ENTER
      {"20\n999\n\n", 0, 0},    // last past the end, then ENTER
      {"0\n30\n\n", 30, 30},    // a good answer after a refusal still counts
      {"20\n10\n25\n", 20, 25},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.keys);
    test::Session s(c.keys);
    spectrum.channelCount = 512;
    for (int i = 0; i < kMaxChannels; ++i) spectrum.counts[static_cast<size_t>(i)] = 7.0f;
    zeroInterval();
    EXPECT_EQ(s.keysLeft(), 0u);
    for (int i = 1; i <= 512; ++i) {
      const bool zeroed = i >= c.zeroedFirst && i <= c.zeroedLast;
      ASSERT_EQ(spectrum.counts[static_cast<size_t>(i - 1)], zeroed ? 0.0f : 7.0f) << i;
    }
  }
}

}  // namespace
}  // namespace qfv
