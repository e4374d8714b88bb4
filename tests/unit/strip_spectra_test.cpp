/*
 * Exercises stripSpectra, which combines a session's current spectrum with a constant, a factor
 * and optionally a second spectrum read from an ASCII file. Each test fills a session of its own,
 * makes one request, then checks the outcome together with the state left behind. A change
 * replaces counts, title, fit range and display range, while a failure must leave the spectrum as
 * it was. The expected counts are small whole numbers that a float holds exactly, so they are
 * compared without a tolerance.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "state/state.h"
#include "dialogs/working_forms.h"
#include "spectrum/arithmetic.h"
#include "tests/support/session.h"
#include "tests/support/workspace.h"

namespace qfv {
namespace {

// The first line is the title that a successful strip takes over, which is why the cases expect
// SECOND; each count then gets a line of its own.
std::string asciiFile(const std::vector<int>& counts) {
  std::string text = "SECOND\r\n";
  for (int c : counts) text += " " + std::to_string(c) + "\r\n";
  return text;
}

TEST(StripOperation, ResultsAndFailures) {
  struct Case {
    const char* what;
    std::optional<const char*> file;  // none: the current spectrum alone
    float constant;
    float factor;
    StripStatus status;
    std::vector<float> counts;  // expected; for a failure the unchanged counts
    const char* title;
    const char* message;
  };
  const std::vector<float> current = {100, 200, 300, 400, 500, 600, 700, 800, 900, 1000, 1100, 1200};
  // With a second spectrum a channel becomes count + constant + factor * second: SHORT.ASC gives
  // 100 + 5 + 2 * 1 = 107 and 200 + 5 + 2 * 3 = 211, and its two channels set the length. Without
  // one the factor applies to the current counts, so 100 * 0.5 + 1 = 51. In the first overflow
  // case channel 1 still fits a float at 3.0e38 and channel 2 fails at 6.0e38, so the failure
  // comes after a usable result.
  const Case cases[] = {
      {"second subtracted", "B.ASC", 0.0f, -1.0f, StripStatus::kChanged,
       {99, 198, 297, 396, 495, 594, 693, 792, 891, 990, 1089, 1188}, "SECOND", ""},
      {"shorter second cuts the spectrum", "SHORT.ASC", 5.0f, 2.0f, StripStatus::kChanged, {107, 211}, "SECOND", ""},
      {"divided second: ratios without errors", "DIV.ASC", 0.0f, 1.0f, StripStatus::kChanged, {103, 204}, "SECOND", ""},
      {"current alone", std::nullopt, 1.0f, 0.5f, StripStatus::kChanged,
       {51, 101, 151, 201, 251, 301, 351, 401, 451, 501, 551, 601}, "CURRENT", ""},
      {"missing file", "NONE.ASC", 0.0f, -1.0f, StripStatus::kReadFailed, current, "CURRENT", " FILE NOT FOUND ERROR NO:[-1]"},
      {"divided second without channels", "EMPTY.ASC", 0.0f, 1.0f, StripStatus::kReadFailed, current, "CURRENT", nullptr},
      {"product overflows", "B.ASC", 0.0f, 3.0e38f, StripStatus::kOutOfRange, current, "CURRENT",
       " Result out of range: spectrum not changed"},
      {"current alone overflows", std::nullopt, 0.0f, 1.0e37f, StripStatus::kOutOfRange, current, "CURRENT",
       " Result out of range: spectrum not changed"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    test::Workspace ws;
    test::Session machine;
    ws.write("B.ASC", asciiFile({1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}));
    ws.write("SHORT.ASC", asciiFile({1, 3}));
    ws.write("DIV.ASC", asciiFile({-4, 4, 9, 9}));
    ws.write("EMPTY.ASC", asciiFile({-4}));
    Session s;
    initSession(s);
    s.spectrum.channelCount = static_cast<int32_t>(current.size());
    for (size_t i = 0; i < current.size(); ++i) s.spectrum.counts[i] = current[i];
    s.spectrum.title = "CURRENT";
    // A range that no successful case produces, so the failure branch below can tell an untouched
    // range from a recomputed one.
    s.spectrum.fitFirst = 2;
    s.spectrum.fitLast = 3;
    const StripRequest request{c.constant, c.factor, c.file ? std::optional<FileName>(*c.file) : std::nullopt};
    const StripOutcome out = stripSpectra(s, request);
    EXPECT_EQ(out.status, c.status);
    EXPECT_EQ(out.changed(), c.status == StripStatus::kChanged);
    // A null message marks the case whose text belongs to the reader: the outcome must then carry
    // the reader's code and exactly the text for that code.
    if (c.message) {
      EXPECT_EQ(out.message, c.message);
    } else {
      EXPECT_EQ(out.readerCode, kReadNoChannels);
      EXPECT_EQ(out.message, readerErrorText(kReadNoChannels));
    }
    EXPECT_EQ(s.spectrum.title.trimmed(), c.title);
    ASSERT_EQ(s.spectrum.channelCount, static_cast<int32_t>(c.counts.size()));
    for (size_t i = 0; i < c.counts.size(); ++i) EXPECT_EQ(s.spectrum.counts[i], c.counts[i]) << "channel " << i + 1;
    EXPECT_EQ(s.flags.hasSpectrum, out.changed());
    // The counts rise with the channel number, so the last channel of the fit range holds its
    // largest count and the display maximum has to lie above it.
    if (out.changed()) {
      // The display range covers the result over the new fit range.
      EXPECT_GT(s.spectrum.displayMax, c.counts[static_cast<size_t>(s.spectrum.fitLast - 1)]);
    } else {
      EXPECT_EQ(s.spectrum.fitFirst, 2);
      EXPECT_EQ(s.spectrum.fitLast, 3);
    }
  }
  // The working session is never touched.
  EXPECT_EQ(spectrum.title.trimmed(), "");
}

// Here the product fits a float and only the sum does not: 3.0e38 + 1.0e38 is beyond the limit of
// about 3.4e38. Channel 1 would give a valid 6, so its unchanged 5 shows that no partial result is
// stored.
TEST(StripOperation, SumOutOfRangeChangesNothing) {
  test::Workspace ws;
  test::Session machine;
  ws.write("HUGE.ASC", "SECOND\r\n 1\r\n0.30000000E+39\r\n");
  Session s;
  initSession(s);
  s.spectrum.channelCount = 2;
  s.spectrum.counts[0] = 5.0f;
  s.spectrum.counts[1] = 1.0e38f;
  const StripOutcome out = stripSpectra(s, {0.0f, 1.0f, FileName("HUGE.ASC")});
  EXPECT_EQ(out.status, StripStatus::kOutOfRange);
  EXPECT_EQ(s.spectrum.counts[0], 5.0f);
  EXPECT_EQ(s.spectrum.counts[1], 1.0e38f);
}

TEST(StripOperation, FitRangeOfTheResult) {
  struct Case {
    int32_t channels;
    int32_t first;
    int32_t last;
  };
  // Above 10 channels five are left out at each end, so 12 gives 6 to 12 - 5 = 7 and 11 gives the
  // single channel 6. With 10 the same rule would put the first channel, 6, after the last, 5, so
  // the range starts at 1. Two channels are used whole.
  const Case cases[] = {{12, 6, 7}, {11, 6, 6}, {10, 1, 5}, {2, 1, 2}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.channels);
    Session s;
    initSession(s);
    s.spectrum.channelCount = c.channels;
    s.spectrum.counts.fill(10.0f);
    ASSERT_TRUE(stripSpectra(s, {0.0f, 1.0f, std::nullopt}).changed());
    EXPECT_EQ(s.spectrum.fitFirst, c.first);
    EXPECT_EQ(s.spectrum.fitLast, c.last);
  }
}

}  // namespace
}  // namespace qfv
