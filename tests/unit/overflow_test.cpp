#include <gtest/gtest.h>

#include <vector>

#include "state/state.h"
#include "dialogs/working_forms.h"
#include "spectrum/overflow.h"

namespace qfv {
namespace {

TEST(OverflowCorrection, Table) {
  struct Case {
    const char* what;
    float limit;
    int32_t overflows;
    bool partial;
    std::vector<float> counts;
    std::vector<float> expected;
  };
  const Case cases[] = {
      {"full, one overflow", 65535.0f, 1, false, {0, 10, 65000}, {65535, 65545, 130535}},
      {"full, -1000 overflows", 65535.0f, -1000, false, {5, 0}, {5 - 65535000.0f, -65535000.0f}},
      {"limit 0 changes nothing", 0.0f, 7, true, {60000, 100, 64000}, {60000, 100, 64000}},
      {"partial: a fall adds a wrap, a rise takes it away", 65535.0f, 0, true,
       {60000, 62000, 1000, 3000, 64000}, {60000, 62000, 66535, 68535, 64000}},
      {"partial without jumps equals full", 65535.0f, 2, true, {10, 20, 30}, {131080, 131090, 131100}},
      {"a change of exactly 0.75 L is no jump", 100.0f, 0, true, {0, 75, 0}, {0, 75, 0}},
      {"jumps are taken between uncorrected counts", 100.0f, 0, true, {95, 10, 20, 5}, {95, 110, 120, 105}},
      {"two successive wraps", 100.0f, 0, true, {90, 5, 99, 2, 91, 3}, {90, 105, 99, 102, 91, 103}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    initWorkingState();
    spectrum.channelCount = static_cast<int32_t>(c.counts.size());
    spectrum.counts.fill(-1.0f);
    for (size_t i = 0; i < c.counts.size(); ++i) spectrum.counts[i] = c.counts[i];
    correctOverflows(workingSession, {c.limit, c.overflows, c.partial});
    for (size_t i = 0; i < c.counts.size(); ++i) EXPECT_EQ(spectrum.counts[i], c.expected[i]) << "channel " << i + 1;
    EXPECT_EQ(spectrum.counts[c.counts.size()], -1.0f);
  }
}

TEST(OverflowCorrection, DisplayRangeFollowsTheCorrectedCountsOfItsOwnSession) {
  Session s;
  initSession(s);
  s.spectrum.channelCount = 5;
  const float counts[] = {60000, 62000, 1000, 3000, 64000};
  for (size_t i = 0; i < 5; ++i) s.spectrum.counts[i] = counts[i];
  s.spectrum.fitFirst = 2;
  s.spectrum.fitLast = 4;
  initWorkingState();
  correctOverflows(s, {65535.0f, 0, true});
  EXPECT_EQ(s.spectrum.counts[2], 66535.0f);
  EXPECT_EQ(s.spectrum.fitFirst, 2);
  EXPECT_EQ(s.spectrum.fitLast, 4);
  EXPECT_TRUE(s.flags.hasSpectrum);
  // Over channels 2..4 (62000, 66535, 68535), widened by 0.05 of their difference.
  EXPECT_FLOAT_EQ(s.spectrum.displayMin, 62000.0f - 0.05f * 6535.0f);
  EXPECT_FLOAT_EQ(s.spectrum.displayMax, 68535.0f + 0.05f * 6535.0f);
  EXPECT_FALSE(flags.hasSpectrum);
  EXPECT_EQ(spectrum.counts[2], 0.0f);
}

}  // namespace
}  // namespace qfv
