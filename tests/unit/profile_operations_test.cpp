// The profile's operations on a session of their own, without the console: load with its
// derived values, save, option changes and the EGA colour code.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "program/ega_colours.h"
#include "dialogs/working_forms.h"
#include "program/profile.h"
#include "display/adapter.h"
#include "state/state.h"
#include "tests/support/session.h"
#include "tests/support/temp_tree.h"

namespace qfv {
namespace {

std::unique_ptr<Session> freshSession() {
  auto s = std::make_unique<Session>();
  initSession(*s);
  return s;
}

// A proper profile with option n = 100 + n, but for the options given.
std::string profileText(std::vector<std::pair<int, int32_t>> options) {
  std::string text;
  for (int n = 1; n <= 20; ++n) {
    int32_t v = 100 + n;
    for (auto [k, value] : options)
      if (k == n) v = value;
    text += std::to_string(v) + "\r\n";
  }
  return text + "D:\\SPECTRA\r\nE:\\TM\r\nEPIF\r\n";
}

class ProfileOperations : public ::testing::Test {
 protected:
  test::TempTree tree;
  test::Session pc;  // the drives the files are found on; no key is typed
};

TEST_F(ProfileOperations, LoadSetsTheSessionAndTheValuesDerivedFromIt) {
  struct Case {
    const char* what;
    std::vector<std::pair<int, int32_t>> options;
    bool linear;
    bool intensity;
    bool keyboard;
    int32_t frameRight, frameTop, frameBottom;
  };
  const Case cases[] = {
      {"EGA, sinusoidal, intensity, keyboard", {{3, 1}, {17, 1}, {18, 1}, {19, 1}}, false, true, true, 719, 24, 279},
      {"second adapter, linear", {{3, 0}, {17, 0}, {18, 0}, {19, 2}}, true, false, false, 639, 36, 359},
      {"first adapter", {{19, 0}}, true, false, false, 639, 18, 179},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    tree.writeFile("QFV.PIF", profileText(c.options));
    auto s = freshSession();
    s->flags.folded = true;
    s->calibration.velocity.fill(-3.0f);
    const ProfileLoadOutcome out = loadProfile(*s, {FileName("QFV.PIF")});
    EXPECT_EQ(out.status, ProfileLoadOutcome::Status::kLoaded);
    EXPECT_TRUE(out.messages.empty());
    EXPECT_EQ(s->profile.iacs[1], 101);
    EXPECT_EQ(s->profile.iacs[5], 2);  // 105 is clamped
    EXPECT_EQ(s->profile.spectrumDir, FileName("D:\\SPECTRA"));
    EXPECT_EQ(s->flags.linearScale, c.linear);
    EXPECT_EQ(s->spectrum.intensityMode, c.intensity);
    EXPECT_FALSE(s->flags.folded);
    EXPECT_EQ(s->calibration.velocity[0], 1.0f);
    EXPECT_EQ(s->calibration.velocity[kMaxChannels - 1], static_cast<float>(kMaxChannels));
    EXPECT_EQ(s->menuTexts.items[kFitMenu][1], c.keyboard ? makeMenuText("F2: T-MX from KEYBOARD", 23)
                                                         : makeMenuText("F2: T-MX from FILE", 19));
    EXPECT_EQ(s->plotState.frameRight, c.frameRight);
    EXPECT_EQ(s->plotState.frameTop, c.frameTop);
    EXPECT_EQ(s->plotState.frameBottom, c.frameBottom);
  }
  // The interactive program's session is not the one loaded.
  EXPECT_EQ(workingSession.profile.iacs[1], 0);
  EXPECT_EQ(workingSession.profile.spectrumDir, FileName("A:"));
}

TEST_F(ProfileOperations, AnImproperFileGivesTheDefaultProfileAndItsMessage) {
  for (const char* file : {"<none>", "1\r\n2\r\n", ""}) {
    SCOPED_TRACE(file);
    if (std::string(file) != "<none>") tree.writeFile("QFV.PIF", file);
    auto s = freshSession();
    s->profile.iacs[6] = 7;
    s->profile.tmatrixDir = "X:";
    const ProfileLoadOutcome out = loadProfile(*s, {FileName("QFV.PIF")});
    EXPECT_EQ(out.status, ProfileLoadOutcome::Status::kDefaultTaken);
    EXPECT_EQ(out.messages,
              std::vector<std::string>{" Proper QFV.PIF not found. Default profile taken  Any key to continue"});
    EXPECT_EQ(s->profile.iacs[6], 195);
    EXPECT_EQ(s->profile.iacs[20], 14);
    EXPECT_EQ(s->profile.tmatrixDir, FileName("C:\\QFV\\TM"));
    EXPECT_EQ(pc.keysLeft(), 0u);
  }
}

TEST_F(ProfileOperations, SaveWritesWhatLoadReadsBackAndSaysWhenItCannot) {
  auto s = freshSession();
  setDefaultProfile(s->profile);
  s->profile.iacs[7] = -2147483647 - 1;
  s->profile.iacs[20] = 0x7A012345;
  s->profile.spectrumDir = "C:\\WITH BLANKS\\DIR";
  const ProfileSaveOutcome saved = saveProfile(*s, {FileName("QFV.PIF")});
  ASSERT_EQ(saved.status, ProfileSaveOutcome::Status::kSaved);
  EXPECT_TRUE(saved.messages.empty());
  auto again = freshSession();
  ASSERT_EQ(loadProfile(*again, {FileName("QFV.PIF")}).status, ProfileLoadOutcome::Status::kLoaded);
  EXPECT_EQ(again->profile.iacs, s->profile.iacs);
  EXPECT_EQ(again->profile.spectrumDir, s->profile.spectrumDir);
  EXPECT_EQ(again->profile.tmatrixDir, s->profile.tmatrixDir);

  tree.makeDir("BLOCKED.PIF");  // a directory in the way
  const ProfileSaveOutcome failed = saveProfile(*s, {FileName("BLOCKED.PIF")});
  EXPECT_EQ(failed.status, ProfileSaveOutcome::Status::kOpenFailed);
  EXPECT_EQ(failed.messages, std::vector<std::string>{" Failed to open BLOCKED.PIF"});
}

TEST_F(ProfileOperations, ChangeOptionTakesItemsOneToTwentyTwoOnly) {
  struct Case {
    int item;
    OptionChangeOutcome::Status status;
  };
  const Case cases[] = {{1, OptionChangeOutcome::Status::kChanged},   {20, OptionChangeOutcome::Status::kChanged},
                        {21, OptionChangeOutcome::Status::kChanged},  {22, OptionChangeOutcome::Status::kChanged},
                        {0, OptionChangeOutcome::Status::kNoSuchItem}, {23, OptionChangeOutcome::Status::kNoSuchItem},
                        {-1, OptionChangeOutcome::Status::kNoSuchItem}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.item);
    auto s = freshSession();
    setDefaultProfile(s->profile);
    const Profile before = s->profile;
    EXPECT_EQ(changeOption(*s, {c.item, -9, FileName("Q:\\NEW")}).status, c.status);
    Profile expected = before;
    if (c.item >= 1 && c.item <= 20) expected.iacs[static_cast<size_t>(c.item)] = -9;
    if (c.item == 21) expected.spectrumDir = "Q:\\NEW";
    if (c.item == 22) expected.tmatrixDir = "Q:\\NEW";
    EXPECT_EQ(s->profile.iacs, expected.iacs);
    EXPECT_EQ(s->profile.spectrumDir, expected.spectrumDir);
    EXPECT_EQ(s->profile.tmatrixDir, expected.tmatrixDir);
  }
}

TEST(EgaColours, AnswersReplaceTheirDigitsAndZeroKeepsThem) {
  struct Case {
    int32_t code;
    std::array<int32_t, kEgaColourCount> answers;
    int32_t result;
  };
  const Case cases[] = {
      {0x12345, {0, 0, 0, 0, 0}, 0x12345},
      {0x12345, {7, 0, 0, 0, 9}, 0x92347},
      {14, {1, 2, 3, 4, 5}, 0x54321},
      {0x7A012345, {0, 0, 0, 0, 0}, 0x7A012345},  // the spectrum's digit is the whole quotient
      {0x7A012345, {0, 0, 0, 0, 6}, 0x62345},     // which an answer replaces whole
      {0x00005, {16, 0, 0, 0, 0}, 0x00010},       // an answer past one digit carries into the next
      {-1, {0, 0, 0, 0, 0}, -1},                  // truncating quotients: digit 0 is -1
      {-1, {15, 0, 0, 0, 0}, 15},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.code);
    EXPECT_EQ(composeEgaColours(c.code, {c.answers}).code, c.result);
  }
}

// The dialog showed the spectrum's digit as the fifth hexadecimal digit alone and kept the
// bits above it, where the plot takes the whole quotient by 16^4 as that colour.
TEST(EgaColours, DigitFourIsTheWholeQuotientAsThePlotTakesIt) {
  const int32_t code = 1234567890;  // 18838 * 65536 + 0x2D2
  const int32_t expected[kEgaColourCount] = {2, 13, 2, 0, 18838};
  Profile profile;
  profile.option(Option::kGraphicsAdapter) = 1;
  profile.option(Option::kGraphicsColours) = code;
  PlotState plot;
  setupAdapter(plot, profile);
  const int32_t plotted[kEgaColourCount] = {plot.colCursor, plot.colScale, plot.colFrame, plot.colFit,
                                            plot.colSpectrum};
  for (int i = 0; i < kEgaColourCount; ++i) {
    EXPECT_EQ(egaColourDigit(code, i), expected[i]) << i;
    EXPECT_EQ(egaColourDigit(code, i), plotted[i]) << i;
  }
  EXPECT_EQ(composeEgaColours(code, {{0, 0, 0, 0, 3}}).code, 3 * 65536 + 0x2D2);
  EXPECT_EQ(composeEgaColours(code, {{7, 0, 0, 0, 0}}).code, 18838 * 65536 + 0x2D7);
}

}  // namespace
}  // namespace qfv
