#include <gtest/gtest.h>

#include <string>

#include "app/commands.h"
#include "dialogs/working_forms.h"
#include "tests/support/session.h"

namespace qfv {
namespace {

float& ch(int i) { return spectrum.counts[static_cast<size_t>(i - 1)]; }

void current() {
  spectrum.channelCount = 5;
  const float counts[] = {60000, 62000, 1000, 3000, 64000};
  spectrum.counts.fill(-1.0f);
  for (int i = 1; i <= 5; ++i) ch(i) = counts[i - 1];
  spectrum.fitFirst = 1;
  spectrum.fitLast = 5;
  spectrum.displayMax = -1.0f;
}

TEST(OverflowDialog, AnswersTable) {
  struct Case {
    const char* keys;
    float added[5];  // what each channel gains
    bool badInput;   // "  Bad input" was shown
  };
  const float wrap = 65535.0f;
  const Case cases[] = {
      {"\n1\nx", {wrap, wrap, wrap, wrap, wrap}, false},
      {"-5\n2E10\nabc\n\n1\nx", {wrap, wrap, wrap, wrap, wrap}, false},  // limits asked again silently
      {"100\n1\n<ENTER>", {100, 100, 100, 100, 100}, false},
      {"0\n5\nx", {0, 0, 0, 0, 0}, false},
      {"\n1001\n-1000\nx", {-1000 * wrap, -1000 * wrap, -1000 * wrap, -1000 * wrap, -1000 * wrap}, true},
      {"\nabc\n2\nx", {2 * wrap, 2 * wrap, 2 * wrap, 2 * wrap, 2 * wrap}, false},
      {"\n\nP", {0, 0, wrap, wrap, 0}, false},  // partial: the fall adds a wrap, the rise takes it away
      {"\n\np", {0, 0, wrap, wrap, 0}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.keys);
    test::Session s(c.keys);
    current();
    const auto before = spectrum.counts;
    correctOverflows();
    EXPECT_EQ(s.keysLeft(), 0u);
    for (int i = 1; i <= 5; ++i) EXPECT_EQ(ch(i), before[static_cast<size_t>(i - 1)] + c.added[i - 1]) << i;
    EXPECT_EQ(ch(6), -1.0f);
    EXPECT_EQ(spectrum.channelCount, 5);
    EXPECT_EQ(spectrum.fitFirst, 1);
    EXPECT_EQ(spectrum.fitLast, 5);
    EXPECT_TRUE(flags.hasSpectrum);
    EXPECT_NE(spectrum.displayMax, -1.0f);
    EXPECT_EQ(s.shows(" Bad input"), c.badInput);
    EXPECT_EQ(s.at(1, 1, 34), " Overflow limit (ENTER for 65535):");
    EXPECT_EQ(s.at(1, 3, 36), " Number of overflows in channel one:");
    EXPECT_EQ(s.at(1, 5, 29), " Type P for partial overflow:");
  }
}

TEST(OverflowDialog, KindKeyIsEchoed) {
  test::Session s("\n\nP");
  current();
  correctOverflows();
  EXPECT_EQ(s.at(1, 5, 30), " Type P for partial overflow:P");
}

}  // namespace
}  // namespace qfv
