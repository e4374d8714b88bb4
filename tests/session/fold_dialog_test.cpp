/*
 * Runs the folding dialog on a scripted keyboard and checks both the screen and the spectrum it
 * leaves behind. Each test first creates the session with its keys, then fills the global spectrum
 * with mirrored(), keeps a copy of the counts and calls foldSpectrum(). The halves mirror each
 * other about 512.5, so a correct fold exactly doubles the first half. Spectrum and flags are
 * shared global state, so a test sets what it needs before the call.
 */
#include <gtest/gtest.h>

#include <string>

#include "console/messages.h"
#include "dialogs/working_forms.h"
#include "app/commands.h"
#include "tests/support/session.h"

namespace qfv {
namespace {

// Channels count from 1 and the array from 0. The result is a reference, so it serves for writing
// too.
float& ch(int i) { return spectrum.counts[static_cast<size_t>(i - 1)]; }

// A 1024-channel spectrum whose halves mirror each other exactly.
void mirrored() {
  spectrum.channelCount = 1024;
  for (int j = 1; j <= 512; ++j) {
    // The remainders run through 0 to 96 in mixed order and repeat only after 97 channels, so a
    // shifted folding point does not match by chance. Channel 1 holds 1013 and so does channel
    // 1024.
    ch(j) = 1000.0f + static_cast<float>((j * 13) % 97);
    ch(1025 - j) = ch(j);
  }
  spectrum.fitFirst = 6;
  spectrum.fitLast = 1019;
  flags.hasSpectrum = true;
}

std::string trimmedRow(const test::Session& s, int r) {
  std::string row = s.row(r);
  // For a blank row find_last_not_of gives npos, and npos + 1 is 0, so the result is empty.
  return row.substr(0, row.find_last_not_of(' ') + 1);
}

TEST(FoldDialog, AutomaticSearchMarksTheMirrorAndEnterFoldsThere) {
  test::Session s("A\n");
  mirrored();
  const auto before = spectrum.counts;
  // Starting from true shows that the command itself clears the flag.
  bool failed = true;
  foldSpectrum(failed);
  EXPECT_FALSE(failed);
  const std::string question = "Hit \"A\" for automatic folding point search: A";
  EXPECT_EQ(s.row(1).substr(0, question.size()), question);
  EXPECT_EQ(trimmedRow(s, 3), "        Channel:          Squared difference:");
  // Rows 9 to 19 of the table: the best row 14 (512.5) with five rows either side.
  EXPECT_EQ(s.at(1, 5, 15), "          510.0");
  // The table goes in steps of half a channel from 510.0 on screen row 5, so row 10 is 510.0 + 5 *
  // 0.5 = 512.5.
  EXPECT_EQ(s.at(1, 10, 46), "          512.5                     0.00 <<-<<");
  EXPECT_EQ(s.at(1, 15, 15), "          515.0");
  for (int r = 5; r <= 15; ++r) {
    if (r != 10) {
      EXPECT_EQ(s.row(r).find("<<-<<"), std::string::npos) << r;
    }
  }
  EXPECT_EQ(s.at(5, 20, 34), " Recommended folding point:  512.5");
  EXPECT_EQ(s.row(21).substr(0, 27), "New folding point or ENTER:");
  EXPECT_EQ(spectrum.channelCount, 512);
  EXPECT_EQ(spectrum.fitFirst, 6);
  EXPECT_EQ(spectrum.fitLast, 507);
  EXPECT_TRUE(flags.folded);
  for (int j = 1; j <= 512; ++j) ASSERT_EQ(ch(j), 2.0f * before[static_cast<size_t>(j - 1)]) << j;
}

TEST(FoldDialog, TypedPointsAndEnterWithoutSearch) {
  struct Case {
    const char* keys;
    bool folds;
  };
  const Case cases[] = {
      {"n\n", false},          // no search: the recommended point 0.0 ends the command
      {"x2000\n", false},      // beyond the spectrum
      {"x0.9\n", false},       // before channel 1
      {"x512.3\n", true},      // used as 512.5
      {"xabc\nx512.5\n", true},  // unreadable: the question again
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.keys);
    test::Session s(c.keys);
    mirrored();
    const auto before = spectrum.counts;
    bool failed = true;
    foldSpectrum(failed);
    EXPECT_FALSE(failed);
    // All keys must be used up: after the unreadable "abc" the search question takes a key of its
    // own, the second x.
    EXPECT_EQ(s.keysLeft(), 0u);
    EXPECT_TRUE(s.shows("Hit \"A\" for automatic folding point search: N"));
    EXPECT_EQ(flags.folded, c.folds);
    EXPECT_EQ(spectrum.channelCount, c.folds ? 512 : 1024);
    EXPECT_EQ(ch(1), c.folds ? 2.0f * before[0] : before[0]);
    EXPECT_FALSE(s.shows("Channel:"));
  }
}

TEST(FoldDialog, RefusalsChangeNothing) {
  struct Case {
    bool divided;
    bool folded;
    int count;
    const char* text;
  };
  const Case cases[] = {
      {true, false, 1024, "Double spectra should not be folded!"},
      {false, true, 1024, "Already folded!"},
      {false, false, 1, "Spectrum too short to fold!"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    test::Session s("x");
    mirrored();
    // This comes after mirrored(), which would set the count back to 1024.
    spectrum.channelCount = c.count;
    flags.divided = c.divided;
    flags.folded = c.folded;
    const auto before = spectrum.counts;
    bool failed = true;
    foldSpectrum(failed);
    EXPECT_FALSE(failed);
    EXPECT_EQ(s.keysLeft(), 0u);
    EXPECT_EQ(s.row(1).substr(0, std::string(c.text).size()), c.text);
    // The first character of the message is not expected on the screen, so the comparison starts
    // at the second.
    EXPECT_EQ(s.row(2).substr(0, kFramedPressAnyKeyLeft.size() - 1), kFramedPressAnyKeyLeft.substr(1));
    EXPECT_EQ(spectrum.channelCount, c.count);
    EXPECT_EQ(spectrum.counts, before);
    EXPECT_EQ(flags.folded, c.folded);
  }
}

}  // namespace
}  // namespace qfv
