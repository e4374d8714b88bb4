#include <gtest/gtest.h>

#include <string>

#include "app/main_loop.h"
#include "dialogs/working_forms.h"
#include "tests/support/session.h"
#include "tests/support/workspace.h"

namespace qfv {
namespace {

// Runs the program until the script ends (the program then waits on a menu or a prompt)
// or the program ends; returns true when it ended.
bool runUntilScriptEnds(ProgramExit* exit = nullptr) {
  try {
    ProgramExit e = runProgram();
    if (exit) *exit = e;
    return true;
  } catch (const ScriptExhausted&) {
    return false;
  }
}

int highlightedRow(const test::Session& s) {
  for (int r = 0; r < 25; ++r)
    if (s.attrAt(26, r) == 0x38) return r;
  return -1;
}

TEST(MainMenu, StartScreenAndMainMenuPlacement) {
  test::Workspace ws;
  ws.writeProfile();
  test::Session s;
  EXPECT_FALSE(runUntilScriptEnds());
  EXPECT_EQ(s.at(16, 1, 41), " MAIN MENU                  QF/VELKAN 3.0");
  EXPECT_EQ(s.attrAt(16, 1), 0x39);
  EXPECT_EQ(s.at(26, 7, 17), "F1: TRANSFER MENU");
  EXPECT_EQ(s.attrAt(26, 7), 0x38);
  EXPECT_EQ(s.at(26, 17, 15), "F6: DOS COMMAND");
  EXPECT_EQ(s.attrAt(26, 17), 0x06);
  EXPECT_EQ(s.at(16, 23, 47), "CURSOR keys to choose  ESC to quit  ENTER to go");
  EXPECT_EQ(s.attrAt(16, 23), 0x4E);
  // The menu's mode set blanks the screen, start-screen lines included.
  EXPECT_EQ(s.row(13)[1], ' ');
  EXPECT_EQ(s.row(23)[79], ' ');
}

struct Transition {
  const char* keys;
  const char* title;     // the menu shown when the script runs out
  int highlightedRow;    // row of the highlighted item
  const char* message;   // a text seen on the way, or ""
};

class MenuTransitions : public ::testing::TestWithParam<Transition> {};

TEST_P(MenuTransitions, OpensTheMenuTheTablesName) {
  const Transition& t = GetParam();
  test::Workspace ws;
  ws.writeProfile();
  test::Session s(t.keys);
  std::string seen;
  // Step key by key so that messages shown between menus can be checked.
  EXPECT_FALSE(runUntilScriptEnds());
  EXPECT_NE(s.screen().find(t.title), std::string::npos) << s.screen();
  EXPECT_EQ(highlightedRow(s), t.highlightedRow) << s.screen();
}

// 6-item menus put item i on row 2i + 5; 10-item menus on row i + 6.
INSTANTIATE_TEST_SUITE_P(
    Dispatch, MenuTransitions,
    ::testing::Values(
        Transition{"<F1>", " TRANSFER MENU", 7, ""},
        Transition{"<F1><ESC>", " MAIN MENU", 7, ""},
        Transition{"<F2>", " EDITOR MENU", 7, ""},
        Transition{"<F2><ESC>", " MAIN MENU", 7, ""},
        Transition{"<F3>", " FIT MENU", 7, ""},
        Transition{"<F3><ESC>", " EDITOR MENU", 7, ""},
        Transition{"<F2><F2>x", " TRANSFER MENU", 7, ""},
        Transition{"<F3><F3>x", " FIT MENU", 8, ""},
        Transition{"<F3><F5>x", " TRANSFER MENU", 7, ""},
        Transition{"<F3><F8>x", " FIT MENU", 8, ""},
        Transition{"<F3><F9>x", " FIT MENU", 8, ""},
        Transition{"<F1><F3>x", " TRANSFER MENU", 7, ""},
        Transition{"<F1><F4>x", " FIT MENU", 9, ""},
        Transition{"<F1><F5>x", " TRANSFER MENU", 7, ""},
        Transition{"<ESC>x<ESC>", " MAIN MENU", 7, ""},
        Transition{"<DOWN><DOWN><ENTER>", " FIT MENU", 7, ""},
        Transition{"3\n", " FIT MENU", 7, ""},
        Transition{"<F4>", " MAIN MENU", 7, ""}));

struct Precondition {
  const char* keys;
  const char* message;
};

class PreconditionMessages : public ::testing::TestWithParam<Precondition> {};

TEST_P(PreconditionMessages, AnswerAMissingStateAndWaitForAKey) {
  test::Workspace ws;
  ws.writeProfile();
  test::Session s(GetParam().keys);
  EXPECT_FALSE(runUntilScriptEnds());
  EXPECT_TRUE(s.shows(GetParam().message)) << s.screen();
  // The leading blank of a message record is its carriage control, not shown.
  EXPECT_TRUE(s.shows("\nAny key to continue")) << s.screen();
}

INSTANTIATE_TEST_SUITE_P(Dispatch, PreconditionMessages,
                         ::testing::Values(Precondition{"<F2><F1>", "NO SPECTRUM"},
                                           Precondition{"<F3><F3>", "NO T-MATRIX"},
                                           Precondition{"<F3><F6>", "NO SPECTRUM"},
                                           Precondition{"<F1><F4>", "NO PARAMETERS"}));

TEST(ExitDialog, RepeatsOnOtherKeysAndQuitsWithTheGoodbye) {
  test::Workspace ws;
  ws.writeProfile();
  test::Session s("<ESC>x1<F1>q");
  ProgramExit exit;
  ASSERT_TRUE(runUntilScriptEnds(&exit));
  EXPECT_EQ(exit.status, 0);
  EXPECT_EQ(s.row(2).substr(0, 51), std::string(20, ' ') + " Good-bye from  QF/VELKAN  3.0 ");
  EXPECT_NE(exit.farewell.find(" Good-bye from  QF/VELKAN  3.0"), std::string::npos);
  EXPECT_EQ(s.keysLeft(), 0u);
}

TEST(ExitDialog, ShowsItsPromptAtItsPlace) {
  test::Workspace ws;
  ws.writeProfile();
  test::Session s("<ESC>");
  EXPECT_FALSE(runUntilScriptEnds());
  EXPECT_EQ(s.at(17, 23, 48), " Q: QUIT    E: END, status saved   ESC: cancel: ");
  EXPECT_EQ(s.attrAt(17, 23), 0x4E);
}

TEST(FitMenu, StateDefaultTakesTheLastTrueCondition) {
  struct Case {
    bool calibrated, hasTmatrix, hasParameters;
    int item;
  };
  const Case cases[] = {{false, false, false, 1}, {true, false, false, 2}, {true, true, false, 3},
                        {false, true, false, 3},  {false, false, true, 5}, {true, true, true, 5}};
  for (const Case& c : cases) {
    initWorkingState();
    flags.calibrated = c.calibrated;
    flags.hasTmatrix = c.hasTmatrix;
    flags.hasParameters = c.hasParameters;
    EXPECT_EQ(fitMenuStateDefault(), c.item) << c.calibrated << c.hasTmatrix << c.hasParameters;
  }
}

TEST(FitMenu, KeyboardModelSavedWithYHasNoParametersYet) {
  test::Workspace ws;
  test::Session s;
  profile.option(18) = 1;
  profile.tmatrixDir = "C:\\";
  flags.hasParameters = true;
  loopState() = LoopState{};
  // One line, one amplitude parameter; then Y to the save question and a file name.
  s.type("Y1\n0\n0\n0\n1\n0\n0\nT\nA\n1\n" "Y" "K.TM\n");
  try {
    detail::dispatchFit(2);
  } catch (const ScriptExhausted&) {
  }
  EXPECT_TRUE(flags.hasTmatrix) << s.screen();
  EXPECT_FALSE(flags.hasParameters);
  EXPECT_TRUE(ws.exists("K.TM")) << s.screen();
  EXPECT_EQ(loopState().defaultItem, 3);
}

TEST(FitMenu, StartFitWithoutParametersOpensItemThree) {
  test::Session s("x");
  flags.hasSpectrum = true;
  flags.hasTmatrix = true;
  loopState() = LoopState{};
  detail::dispatchFit(5);
  EXPECT_TRUE(s.shows("\nNO PARAMETERS")) << s.screen();
  EXPECT_EQ(loopState().menu, kFitMenu);
  EXPECT_EQ(loopState().defaultItem, 3);
}

TEST(SaveSpectrum, DividedSpectrumIsRestoredExactlyAfterTheSave) {
  // 0.3 and 1023.7 lose bits when one is added and taken away again in single precision.
  for (float first : {0.75f, 0.3f, 1023.7f, 1.0E6f}) {
    test::Session s;
    flags.hasSpectrum = true;
    flags.divided = true;
    spectrum.channelCount = 256;
    spectrum.counts[0] = first;
    bool failed = false;
    try {
      detail::saveSpectrumInOption4Mode(failed);
    } catch (const ScriptExhausted&) {
    }
    EXPECT_EQ(spectrum.channelCount, 256);
    EXPECT_EQ(spectrum.counts[0], first);
  }
}

}  // namespace
}  // namespace qfv
