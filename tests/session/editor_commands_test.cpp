/*
 * Calls the spectrum editing commands directly, with scripted keys as the user, and checks the
 * global spectrum, its fit range, the flags and the screen. Each test creates its session first
 * and then sets up the data, mostly through flat(). An empty key list at the end shows that
 * refused answers were really asked again. Where the keys are meant to run out, ScriptExhausted
 * stops the command at a prompt so that the half-finished dialog can be inspected.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/commands.h"
#include "dialogs/working_forms.h"
#include "tests/support/session.h"

namespace qfv {
namespace {

// Takes a channel number counted from 1. In a double or divided spectrum the second half follows
// directly, so ch(n + i) is the partner of ch(i).
float& ch(int i) { return spectrum.counts[static_cast<size_t>(i - 1)]; }

// Fills the whole array, not just the first n channels, so that writes past the count show up. The
// fit range is 6 to n - 5, for example 6 to 507 for 512 channels; for n below 11 it is reversed.
void flat(int n, float value) {
  spectrum.channelCount = n;
  spectrum.counts.fill(value);
  spectrum.fitFirst = 6;
  spectrum.fitLast = n - 5;
  flags.hasSpectrum = true;
}

// The text must not exceed 80 characters, since the unsigned subtraction would wrap to a huge
// length.
std::string padded(const std::string& text) { return text + std::string(80 - text.size(), ' '); }

TEST(EditTitle, EnterTakesTheEditedTextAndEscKeepsTheOld) {
  struct Case {
    const char* keys;
    const char* title;
  };
  // Typing replaces characters from the start of the old title, so "NEW" turns "OLD TITLE" into
  // "NEW TITLE".
  const Case cases[] = {{"NEW\n", "NEW TITLE"}, {"NEW<ESC>", "OLD TITLE"}, {"\n", "OLD TITLE"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.keys);
    test::Session s(c.keys);
    spectrum.title = "OLD TITLE";
    editTitle();
    EXPECT_EQ(spectrum.title.trimmed(), c.title);
    EXPECT_EQ(s.keysLeft(), 0u);
    EXPECT_EQ(s.row(1), padded("Editor commands : "));
    EXPECT_EQ(s.row(2), padded("<- -> End Home Ins B_Space/Del Esc to abort Return to accept "));
    // After Esc the screen still shows the edited text although the stored title is the old one.
    EXPECT_EQ(s.at(5, 5, 9), c.keys[0] == '\n' ? "OLD TITLE" : "NEW TITLE");
  }
}

TEST(ZeroInterval, AnswersTable) {
  struct Case {
    const char* keys;
    int first;  // 0: nothing zeroed
    int last;
  };
  const Case cases[] = {
      {"\n", 0, 0},                  // ENTER at the first prompt
      {"100\n\n", 100, 100},         // ENTER at the second keeps the first answer
      {"100.9\n102.2\n", 100, 102},  // channels are the integer parts
      {"0.5\n600\n7\n9\n", 7, 9},    // outside 1..N asks again
      {"10\n5\n513\n12\n", 10, 12},  // a last channel below the first or past N asks again
      {"abc\n3\nx\n4\n", 3, 4},      // unreadable answers ask again
      {"512\n\n", 512, 512},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.keys);
    test::Session s(c.keys);
    flat(512, 5.0f);
    spectrum.fitFirst = 1;
    spectrum.fitLast = 512;
    // A marker that no recomputed range could give, since the channels hold only 5 or 0.
    spectrum.displayMin = -77.0f;
    zeroInterval();
    EXPECT_EQ(s.keysLeft(), 0u);
    // Runs over the full array, so that zeroing beyond the chosen interval is caught even past the
    // channel count.
    for (int i = 1; i <= kMaxChannels; ++i) {
      const bool zeroed = c.first > 0 && i >= c.first && i <= c.last;
      ASSERT_EQ(ch(i), zeroed ? 0.0f : 5.0f) << i;
    }
    // The range is recomputed only when channels were zeroed.
    if (c.first == 0) {
      EXPECT_EQ(spectrum.displayMin, -77.0f);
    } else {
      // The minimum is 5 and not 0 although zeroed channels lie inside the fit range: empty
      // channels do not count towards it.
      EXPECT_EQ(spectrum.displayMin, 5.0f);
    }
    EXPECT_EQ(s.row(1).substr(0, 46), "   First channel of interval to zero or Enter:");
  }
}

// A divided spectrum of 256 channels keeps its ratios in 1 to 256 and their errors in 257 to 512.
// Zeroing the full channel range must stop at the count.
TEST(ZeroInterval, ErrorHalfOfADividedSpectrumIsKept) {
  test::Session s("1\n256\n");
  flat(256, 5.0f);
  flags.divided = true;
  zeroInterval();
  for (int i = 1; i <= 256; ++i) ASSERT_EQ(ch(i), 0.0f);
  for (int i = 257; i <= 512; ++i) ASSERT_EQ(ch(i), 5.0f);
}

// Reversing around 256.5 sends channel i to 2 * 256.5 - i = 513 - i, so the count in channel 1
// moves to 512. The session has no keys, so any question would throw.
TEST(ReverseDialog, CalibratedCentreIsUsedWithoutAQuestion) {
  test::Session s;
  flat(512, 0.0f);
  ch(1) = 1.0f;
  calibration.calCentre = 256.5f;
  reverseWithCentreDialog();
  EXPECT_EQ(ch(512), 1.0f);
  EXPECT_EQ(ch(1), 0.0f);
}

TEST(ReverseDialog, OtherCentresAreAskedFor) {
  struct Case {
    float calCentre;
    const char* keys;  // every answer but the last is refused
  };
  // A stored centre of 0, or one right on the first or last channel, is not taken as a
  // calibration, and the question appears.
  const Case cases[] = {
      {0.0f, "256.5\n"},
      {1.0f, "256.5\n"},
      {512.0f, "256.5\n"},
      {0.0f, "abc\n\n256.5\n"},     // unreadable, and ENTER alone is no number here
      {0.0f, "600\n0.1\n256.5\n"},  // centres that do not lie on the spectrum
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.keys);
    test::Session s(c.keys);
    flat(512, 0.0f);
    ch(1) = 1.0f;
    calibration.calCentre = c.calCentre;
    reverseWithCentreDialog();
    EXPECT_EQ(s.keysLeft(), 0u);
    EXPECT_EQ(ch(512), 1.0f);
    EXPECT_EQ(s.at(1, 2, 52), " Chnl no.(REAL) to reverse spectrum around (v=0 ch.)");
  }
}

TEST(CutOffEnd, AnswersTable) {
  struct Case {
    const char* keys;
    int count;
    int fitFirst;
    int fitLast;
  };
  // The right fit bound becomes the new count less 6: 400 gives 394, and ENTER alone moves 507 to
  // 506. For 3 channels that would be -3, so the range becomes the whole spectrum, 1 to 3.
  const Case cases[] = {
      {"400\n", 400, 6, 394},
      {"600\n\n", 512, 6, 506},     // above the count: the bell, then ENTER keeps 512
      {"\n", 512, 6, 506},
      {"abc\n300\n", 300, 6, 294},  // not an integer: asked again
      {"-5\n\n", 512, 6, 506},      // below the first channel: refused like a count above
      {"10\n", 10, 1, 4},           // the left bound would fall below channel 1
      {"3\n", 3, 1, 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.keys);
    test::Session s(c.keys);
    flat(512, 1.0f);
    spectrum.fitLast = 507;
    cutOffEnd();
    EXPECT_EQ(s.keysLeft(), 0u);
    EXPECT_EQ(spectrum.channelCount, c.count);
    EXPECT_EQ(spectrum.fitFirst, c.fitFirst);
    EXPECT_EQ(spectrum.fitLast, c.fitLast);
    EXPECT_TRUE(s.shows("Last channel to keep:"));
  }
}

TEST(CutOffEnd, RefusalRingsTheBellAndAsksAgain) {
  test::Session s("600\n");
  flat(512, 1.0f);
  // The lone answer is refused and the second prompt finds no key. The refused number stays
  // visible in row 1, the new prompt is in row 3, and the count is untouched.
  EXPECT_THROW(cutOffEnd(), ScriptExhausted);
  EXPECT_EQ(s.row(1).substr(0, 25), "Last channel to keep:600 ");
  EXPECT_EQ(s.row(3).substr(0, 21), "Last channel to keep:");
  EXPECT_EQ(spectrum.channelCount, 512);
}

TEST(FitBounds, AnswersTable) {
  struct Case {
    int count;
    const char* keys;
    int fitFirst;
    int fitLast;
  };
  // Bounds that are too high are pulled in, not refused: the left one to N - 15, so 600 becomes
  // 497, and the right one to N, so 600 becomes 512. Bounds that are too low are asked again.
  const Case cases[] = {
      {512, "\n\n", 6, 507},
      {512, "600\n\n", 497, 507},
      {512, "\n600\n", 6, 512},
      {512, "abc\n10\nx\n20\n", 10, 20},  // unreadable answers ask again
      {512, "-3\n10\n\n", 10, 507},       // a left bound below 1 is refused
      {512, "300\n200\n400\n", 300, 400},  // a right bound below the left one is refused
      {512, "497\n\n", 497, 507},
      {12, "\n\n", 1, 7},                 // N - 15 lies below the first channel
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.keys);
    test::Session s(c.keys);
    flat(c.count, 1.0f);
    spectrum.fitLast = c.count == 512 ? 507 : 7;
    editFitBounds();
    EXPECT_EQ(s.keysLeft(), 0u);
    EXPECT_EQ(spectrum.fitFirst, c.fitFirst);
    EXPECT_EQ(spectrum.fitLast, c.fitLast);
    EXPECT_EQ(s.at(1, 2, 35), " Type right FIT bound and/or ENTER:");
  }
}

TEST(FitBounds, ShowsTheCurrentBoundsAndTheLeftPrompt) {
  test::Session s;
  flat(512, 1.0f);
  EXPECT_THROW(editFitBounds(), ScriptExhausted);
  EXPECT_EQ(s.row(1).substr(0, 33), "Current FIT bounds:    6 and  507");
  EXPECT_EQ(s.at(1, 2, 35), " Type left FIT bound and/or ENTER :");
}

TEST(Divide, RatiosErrorsAndScaling) {
  test::Session s("x");
  flat(1024, 0.0f);
  // The ratio is 100 / 200 = 0.5 and its error 0.5 * sqrt(1/100 + 1/200) = 0.0612372. The scaling
  // by 2.0E6 brings the ratio to 1.0E6.
  for (int i = 1; i <= 512; ++i) {
    ch(i) = 100.0f;
    ch(512 + i) = 200.0f;
  }
  ch(300) = 0.2f;  // product 0.06: no ratio
  ch(812) = 0.3f;
  // Here the product is positive, 20000, so a test on the product alone would let this pair
  // through.
  ch(301) = -100.0f;  // both negative: no ratio either
  ch(813) = -200.0f;
  // Left over from an earlier fit and correction; division makes both out of date and must reset
  // them.
  fitResult.state.iterationCount = 4;
  flags.corrected = true;
  divideDoubleSpectrum();
  EXPECT_EQ(s.keysLeft(), 0u);
  EXPECT_EQ(spectrum.channelCount, 512);
  EXPECT_EQ(spectrum.fitFirst, 6);
  EXPECT_EQ(spectrum.fitLast, 507);
  EXPECT_TRUE(flags.divided);
  EXPECT_FALSE(flags.corrected);
  EXPECT_EQ(fitResult.state.iterationCount, 0);
  // Ratio 0.5 and error 0.0612372 before the scaling by 1.0E6 / 0.5.
  EXPECT_EQ(ch(1), 1.0E6f);
  EXPECT_NEAR(ch(513), 0.0612372f * 2.0E6f, 0.5f);
  for (int i : {300, 301}) {
    EXPECT_EQ(ch(i), 0.0f);
    EXPECT_EQ(ch(512 + i), 0.0f);
  }
  EXPECT_EQ(s.row(1), padded(" Spectrum has now been divided."));
  EXPECT_EQ(s.row(2), padded(""));
  EXPECT_EQ(s.row(3).substr(0, 40), "\xCD\xCD\xCD\xCD\xCD\xCD Press any key to continue \xCD\xCD\xCD\xCD\xCD\xCD\xB5");
}

TEST(Divide, RatiosStayUnscaledWhenTheEndsGiveNoMean) {
  struct Case {
    const char* what;
    int count;
  };
  // The scaling needs a mean over ten channels near the two ends. In the second case n is 10, so
  // channels 11 to 15 do not exist.
  const Case cases[] = {{"the ten end channels hold no counts", 1024}, {"too few channels for the ends", 20}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    test::Session s("x");
    const int n = c.count / 2;
    flat(c.count, 0.0f);
    for (int i = 1; i <= n; ++i) {
      ch(i) = 100.0f;
      ch(n + i) = 200.0f;
    }
    if (c.count == 1024) {
      // For n = 512 these are channels 11 to 15 and 499 to 503. Their ratios become 0, which
      // leaves a mean of 0 that nothing can be scaled by.
      for (int i : {11, 12, 13, 14, 15, n - 13, n - 12, n - 11, n - 10, n - 9}) ch(i) = 0.0f;
    }
    divideDoubleSpectrum();
    EXPECT_EQ(spectrum.channelCount, n);
    // The middle channel lies away from the zeroed ends, so it shows the plain ratio 0.5 without
    // the factor of 2.0E6.
    EXPECT_EQ(ch(n / 2), 0.5f);
    EXPECT_NEAR(ch(n + n / 2), 0.0612372f, 1e-6f);
    EXPECT_TRUE(flags.divided);
    // With n = 10 the usual range of 6 to n - 5 would run from 6 to 5, so the order of the bounds
    // is checked as well.
    EXPECT_LE(1, spectrum.fitFirst);
    EXPECT_LE(spectrum.fitFirst, spectrum.fitLast);
    EXPECT_LE(spectrum.fitLast, n);
    EXPECT_TRUE(s.shows("The ratio could not be scaled to a base line of 1.0E6."));
  }
}

// Half of one channel is 0 in integer division, which would leave no spectrum; the data must stay
// as they were.
TEST(Divide, SingleChannelIsRefused) {
  test::Session s("x");
  flat(1, 7.0f);
  divideDoubleSpectrum();
  EXPECT_EQ(spectrum.channelCount, 1);
  EXPECT_EQ(ch(1), 7.0f);
  EXPECT_FALSE(flags.divided);
  EXPECT_TRUE(s.shows("Spectrum too short to divide"));
}

}  // namespace
}  // namespace qfv
