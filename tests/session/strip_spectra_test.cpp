/*
 * Runs the strip command with scripted keys: it adds a second spectrum times a factor, plus a
 * constant, to the current one, or scales the current one alone when no file is picked. The keys
 * answer the questions in order: constant, factor, file, then a confirmation or a key after a
 * message. Each test opens its session first and then calls current() to set the global spectrum
 * that the command changes.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "console/buf_array.h"
#include "dialogs/working_forms.h"
#include "app/commands.h"
#include "spectrum/spectrum_writer.h"
#include "tests/support/session.h"
#include "tests/support/workspace.h"

namespace qfv {
namespace {

float& ch(int i) { return spectrum.counts[static_cast<size_t>(i - 1)]; }

// The first count is separate because a negative one marks a divided file. There must be at least
// one channel, as counts[0] is written without a check.
std::string asciiFile(const std::string& title, int channels, float value, float first) {
  std::vector<float> counts(static_cast<size_t>(channels), value);
  counts[0] = first;
  std::string text;
  for (const std::string& line : asciiSpectrumLines(Title(title), counts.data(), channels)) text += line + "\r\n";
  return text;
}

class Strip : public ::testing::Test {
 protected:
  void SetUp() override {
    resetBufArray();
    ws_.write("SPECTRA/SECOND.ASC", asciiFile("SECOND", 512, 300.0f, 300.0f));
    ws_.write("SPECTRA/SHORT.ASC", asciiFile("SHORT", 400, 300.0f, 300.0f));
    ws_.write("SPECTRA/LONG.ASC", asciiFile("LONG", 1024, 300.0f, 300.0f));
    ws_.write("SPECTRA/DIV.ASC", asciiFile("DIV", 1024, 300.0f, -1.0f));
    // A divided file loads with half its channels: these 300 become 150, and the single channel of
    // DIV1 becomes none.
    ws_.write("SPECTRA/DIV300.ASC", asciiFile("DIV300", 300, 300.0f, -1.0f));
    ws_.write("SPECTRA/DIV1.ASC", asciiFile("DIV1", 1, 300.0f, -1.0f));
  }
  void TearDown() override { resetBufArray(); }
  static void current() {
    spectrum.channelCount = 512;
    // Fills the array past the 512 channels in use, so that a write beyond the count can be seen.
    spectrum.counts.fill(1000.0f);
    spectrum.title = "FIRST";
    spectrum.fileName = "FIRST.ASC";
    // These limits differ from the 6 and count - 5 that a successful strip sets, so the reset
    // shows.
    spectrum.fitFirst = 20;
    spectrum.fitLast = 400;
    flags.hasSpectrum = true;
    profile.spectrumDir = "A:\\SPECTRA\\";
    profile.option(4) = 1;
  }
  static void expectUnchanged() {
    EXPECT_EQ(spectrum.channelCount, 512);
    for (int i = 1; i <= kMaxChannels; ++i) ASSERT_EQ(ch(i), 1000.0f) << i;
    EXPECT_EQ(spectrum.title.trimmed(), "FIRST");
    EXPECT_EQ(spectrum.fitFirst, 20);
    EXPECT_EQ(spectrum.fitLast, 400);
  }
  test::Workspace ws_;
};

TEST_F(Strip, SecondSpectrumTimesFactorPlusConstantIsAdded) {
  struct Case {
    const char* keys;
    int count;
    float first;   // channel 1 afterwards
    float others;  // channels 2..count afterwards
    const char* title;
  };
  // A channel becomes current + factor x second + constant. Typing 5 and then 2 gives 1000 + 2 x
  // 300 + 5 = 1605; ENTER twice means constant 0 and factor -1, so 1000 - 300 = 700.
  const Case cases[] = {
      {"\n\nSECOND.ASC\n", 512, 700.0f, 700.0f, "SECOND"},  // the defaults subtract
      {"5\n2\nSECOND.ASC\n", 512, 1605.0f, 1605.0f, "SECOND"},
      {"\n\nSHORT.ASC\n", 400, 700.0f, 700.0f, "SHORT"},    // the shorter count wins
      {"\n\nLONG.ASC\n", 512, 700.0f, 700.0f, "LONG"},
      {"\n\nDIV.ASC\n", 512, 1000.0f, 700.0f, "DIV"},       // divided: channel 1 counts as 0.0
      {"7\n\nDIV.ASC\n", 512, 1007.0f, 707.0f, "DIV"},
      {"\n\nDIV300.ASC\n", 150, 1000.0f, 700.0f, "DIV300"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.keys);
    test::Session s(c.keys);
    current();
    bool failed = true;
    stripSpectra(failed);
    EXPECT_FALSE(failed);
    EXPECT_EQ(s.keysLeft(), 0u);
    EXPECT_EQ(spectrum.channelCount, c.count);
    EXPECT_EQ(ch(1), c.first);
    for (int i = 2; i <= c.count; ++i) ASSERT_EQ(ch(i), c.others) << i;
    // Channels past the new count keep their old values: after SHORT, 401 and up still hold 1000.
    for (int i = c.count + 1; i <= kMaxChannels; ++i) ASSERT_EQ(ch(i), 1000.0f) << i;
    // The title comes from the second spectrum, but the file name stays that of the first.
    EXPECT_EQ(spectrum.title.trimmed(), c.title);
    EXPECT_EQ(spectrum.fileName.trimmed(), "FIRST.ASC");
    EXPECT_EQ(spectrum.fitFirst, 6);
    EXPECT_EQ(spectrum.fitLast, c.count - 5);
    EXPECT_FALSE(flags.divided);
  }
}

TEST_F(Strip, NothingChosenOffersTheFactorAndConstantForTheCurrentSpectrum) {
  struct Case {
    const char* keys;
    const char* factorLine;
    const char* constantLine;
    float result;  // every channel afterwards; 0 for no change
  };
  // Without a second spectrum a channel becomes factor x current + constant, here 1 x 1000 + 100 =
  // 1100 in the second case. The ENTER after ESC confirms it.
  const Case cases[] = {
      {"\n\n<ESC>\n", "to multiply the current spectrum by :  -1.00    ",
       "and  add to the current spectrum    :   0.00    ", -1000.0f},
      {"100\n1\n<ESC>\n", "to multiply the current spectrum by :   1.00    ",
       "and  add to the current spectrum    :   100.    ", 1100.0f},
      {"\n0.001\n<ESC>\n", "to multiply the current spectrum by :  0.100E-02",
       "and  add to the current spectrum    :   0.00    ", 1.0f},
      {"\n\n<ESC>x", "to multiply the current spectrum by :  -1.00    ",
       "and  add to the current spectrum    :   0.00    ", 0.0f},  // a key but ENTER changes nothing
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.keys);
    test::Session s(c.keys);
    current();
    bool failed = false;
    stripSpectra(failed);
    EXPECT_EQ(s.keysLeft(), 0u);
    EXPECT_TRUE(s.shows("No spectrum chosen "));
    EXPECT_TRUE(s.shows(c.factorLine));
    EXPECT_TRUE(s.shows(c.constantLine));
    EXPECT_TRUE(s.shows("press ENTER else ESC "));
    if (c.result == 0.0f) {
      EXPECT_TRUE(failed);
      expectUnchanged();
      continue;
    }
    EXPECT_FALSE(failed);
    for (int i = 1; i <= 512; ++i) ASSERT_FLOAT_EQ(ch(i), c.result) << i;
    EXPECT_EQ(spectrum.title.trimmed(), "FIRST");
    EXPECT_EQ(spectrum.fitFirst, 6);
    EXPECT_EQ(spectrum.fitLast, 507);
  }
}

TEST_F(Strip, EntryErrorsAskAgain) {
  // The x answers the error about abc. Then ENTER twice takes the defaults, ESC leaves the picker
  // and ENTER confirms, which gives -1 x 1000.
  test::Session s("abc\nx\n\n<ESC>\n");
  current();
  bool failed = true;
  stripSpectra(failed);
  EXPECT_FALSE(failed);
  EXPECT_EQ(s.keysLeft(), 0u);
  EXPECT_TRUE(s.shows("Keyboard I/O error. Try again. Any key to continue Constant to add or ENTER:"));
  EXPECT_EQ(ch(1), -1000.0f);
}

TEST_F(Strip, FailuresLeaveTheSpectrumAsItWas) {
  struct Case {
    const char* keys;
    const char* message;
  };
  // 1E38 is itself a valid float, but 300 or 1000 times as much exceeds the largest one, about
  // 3.4E38.
  const Case cases[] = {
      {"\n\nMISSING.ASC\nx", "FILE NOT FOUND ERROR NO:[-1]"},
      {"\n\nDIV1.ASC\nx", "FILE FORMAT ERROR NO:[-6]"},  // a divided file of one channel has none left
      {"\n1E38\nSECOND.ASC\nx", "Result out of range: spectrum not changed"},
      {"\n1E38\n<ESC>\nx", "Result out of range: spectrum not changed"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.keys);
    test::Session s(c.keys);
    current();
    bool failed = false;
    stripSpectra(failed);
    EXPECT_TRUE(failed);
    EXPECT_EQ(s.keysLeft(), 0u);
    EXPECT_TRUE(s.shows(c.message));
    EXPECT_TRUE(s.shows("Any key to continue"));
    // Looks at the whole array, so a range error must not leave some channels already changed.
    expectUnchanged();
  }
}

}  // namespace
}  // namespace qfv
