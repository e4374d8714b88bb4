#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/commands.h"
#include "dialogs/working_forms.h"
#include "program/profile.h"
#include "platform/pc.h"
#include "tests/support/session.h"
#include "tests/support/temp_tree.h"

namespace qfv {
namespace {

const std::string kDoubleLine72(72, '\xCD');

std::string trimmedRow(const test::Session& s, int r) {
  std::string t = s.row(r);
  t.erase(t.find_last_not_of(' ') + 1);
  return t;
}

// Runs the dialog until the keys run out; the screen it stopped on stays for inspection.
void runUntilKeysRunOut() { EXPECT_THROW(editOptions(), ScriptExhausted); }

// The profile file goes to a temporary start directory.
class OptionsDialogTest : public ::testing::Test {
 protected:
  test::TempTree tree;
};

TEST_F(OptionsDialogTest, ScreenShowsValuesTextsDirectoriesAndCommands) {
  test::Session s;
  setDefaultProfile();
  profile.tmatrixDir = "C:\\ABCDEFGHIJKLMNOPQRSTUVWXYZ";
  profile.iacs[7] = -2147483647 - 1;
  runUntilKeysRunOut();
  const std::vector<std::pair<int, std::string>> rows = {
      {0, "          1      1:Interrupt fit:1  No:0"},
      {1, "          0      2:Base line and ampl. renormalized:1  No:0"},
      {5, "        195      6:COMM PORT init byte (See Help)"},
      {6, "-2147483648      7:2digs:NDG 2digs:NBL1 2digs:NBL2 (See Help)"},
      {7, "     580013      8:2digs:LID 2digs:EOR 2digs:ICR (See Help)"},
      {9, "          0     10:QFV startup:0 TROQ startup:1"},
      {15, "          1     16:Display device: 0:screen 1:LPT1 2:LPT2 7:Lpt1+File-7 File"},
      {19, "         14     20:Graphics color code (EGA [SP|FI|FR|Sc|Cur])"},
      {20, "  A:" + std::string(20, ' ') + "21:Default spectrum drive & directory"},
      {21, "  C:\\ABCDEFGHI" + std::string(10, ' ') + "22:Default T-matrix drive & directory"},
      {22, kDoubleLine72},
      {23, "    C(hange)    L(oad)    S(ave profile)     ENTER/ESC to quit:"},
  };
  for (const auto& [r, text] : rows) EXPECT_EQ(trimmedRow(s, r), text) << "row " << r;
  EXPECT_EQ(pc().screen.cursorRow(), 23);
  EXPECT_EQ(pc().screen.cursorColumn(), 63);
}

TEST_F(OptionsDialogTest, LeavingKeysSetTheFitMenuItem) {
  for (const char* keys : {"\n", "<ESC>", "<C-C>", "xyz<F1>\n"}) {
    SCOPED_TRACE(keys);
    test::Session s(keys);
    setDefaultProfile();
    profile.iacs[18] = 1;
    editOptions();
    EXPECT_EQ(s.keysLeft(), 0u);
    EXPECT_EQ(menuTexts.items[kFitMenu][1], makeMenuText("F2: T-MX from KEYBOARD", 23));
  }
}

TEST_F(OptionsDialogTest, ChangeTakesItemNumbersAndValues) {
  struct Case {
    const char* keys;
    int item;
    int32_t value;
    int bells;
  };
  const Case cases[] = {
      {"C6\n200\n\n", 6, 200, 0},
      {"c6\n-7\n\n", 6, -7, 0},
      {"C 6\n12345678\n\n", 6, 123456, 0},      // a 6-column field
      {"C6\n\n\n", 6, 0, 0},                    // an empty value gives 0
      {"C6\nabc\n\n\n", 6, 195, 1},             // unreadable: the item prompt again, then 0 rings
      {"C20\n1234567890\n\n", 20, 1234567890, 0},
      {"C20\n9999999999\n\n\n", 20, 14, 1},     // beyond 32 bits is unreadable
      {"C23\n\n", 6, 195, 1},
      {"C-1\n\n", 6, 195, 1},
      {"C\n\n", 6, 195, 1},                     // empty item number reads as 0
      {"Cx\n\n", 6, 195, 0},                    // unreadable item number redraws
      {"C<ESC>\n", 6, 195, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.keys);
    test::Session s(c.keys);
    setDefaultProfile();
    uint64_t bells = pc().screen.bells();
    editOptions();
    EXPECT_EQ(s.keysLeft(), 0u);
    EXPECT_EQ(profile.iacs[c.item], c.value);
    EXPECT_EQ(pc().screen.bells() - bells, static_cast<uint64_t>(c.bells));
  }
}

TEST_F(OptionsDialogTest, ChangePromptsOnTheLastRows) {
  test::Session s("C6\n");
  setDefaultProfile();
  runUntilKeysRunOut();
  EXPECT_EQ(trimmedRow(s, 22), "  Item number to change and/or ENTER:6");
  EXPECT_EQ(trimmedRow(s, 23), " Current value:   195     New value:");
}

TEST_F(OptionsDialogTest, DirectoriesAreEditedInPlace) {
  std::string lastColumnX = FileName("C:\\QFV\\TM").str();
  lastColumnX[63] = 'X';
  struct Case {
    const char* keys;
    FileName spectrumDir;
    FileName tmatrixDir;
  };
  const Case cases[] = {
      {"C21\nB:\\DATA\n\n", FileName("B:\\DATA"), FileName("C:\\QFV\\TM")},
      {"C22\n<END>X\n\n", FileName("A:"), FileName(lastColumnX)},
      {"C22\n<DEL><DEL><DEL>\n\n", FileName("A:"), FileName("QFV\\TM")},
      {"C21\nZZZ<ESC>\n", FileName("A:"), FileName("C:\\QFV\\TM")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.keys);
    test::Session s(c.keys);
    setDefaultProfile();
    editOptions();
    EXPECT_EQ(s.keysLeft(), 0u);
    EXPECT_EQ(profile.spectrumDir, c.spectrumDir);
    EXPECT_EQ(profile.tmatrixDir, c.tmatrixDir);
  }
  test::Session s("C22\n");
  setDefaultProfile();
  runUntilKeysRunOut();
  EXPECT_EQ(trimmedRow(s, 22), " " + std::string(6, '\xCD') +
                                   " <- -> End Home Ins B_Space/Del Esc to abort Return to accept " +
                                   std::string(7, '\xCD'));
  EXPECT_EQ(trimmedRow(s, 23), "       Tmx-Dir: C:\\QFV\\TM");
}

TEST_F(OptionsDialogTest, SaveWritesTheProfileFileAndLoadReadsItBack) {
  test::Session s("SC6\n77\nL\n");
  setDefaultProfile();
  profile.iacs[20] = 1234567890;  // wider than the file's 7 columns
  profile.spectrumDir = "C:\\SPECTRA";
  tree.writeFile("QFV.PIF", "old content\r\n");
  editOptions();
  EXPECT_EQ(s.keysLeft(), 0u);
  std::string file = tree.readFile("QFV.PIF");
  std::vector<std::string> lines;
  for (size_t pos = 0, end; (end = file.find("\r\n", pos)) != std::string::npos; pos = end + 2)
    lines.push_back(file.substr(pos, end - pos));
  ASSERT_EQ(lines.size(), 23u);
  EXPECT_EQ(file.size(), 19u * 9 + 12 + 3 * 66);  // CR LF after every line, nothing else
  EXPECT_EQ(lines[0], "      1");
  EXPECT_EQ(lines[5], "    195");
  EXPECT_EQ(lines[7], " 580013");
  EXPECT_EQ(lines[19], "1234567890");
  EXPECT_EQ(lines[20], FileName("C:\\SPECTRA").str());
  EXPECT_EQ(lines[21], FileName("C:\\QFV\\TM").str());
  EXPECT_EQ(lines[22], "EPIF" + std::string(60, ' '));
  // L took the saved file back: option 6 is as saved, not as changed afterwards.
  EXPECT_EQ(profile.iacs[6], 195);
  EXPECT_EQ(profile.iacs[20], 1234567890);
}

TEST_F(OptionsDialogTest, SaveCreatesAMissingFile) {
  test::Session s("s\n");
  setDefaultProfile();
  editOptions();
  EXPECT_EQ(tree.readFile("QFV.PIF").substr(0, 9), "      1\r\n");
}

TEST_F(OptionsDialogTest, FailedSaveRingsAndSaysSo) {
  tree.makeDir("QFV.PIF");  // a directory in the way: the file cannot be written
  {
    test::Session s("S");
    setDefaultProfile();
    uint64_t bells = pc().screen.bells();
    runUntilKeysRunOut();
    EXPECT_EQ(pc().screen.bells() - bells, 1u);
    EXPECT_EQ(trimmedRow(s, 23), "Failed to open QFV.PIF");
    EXPECT_EQ(trimmedRow(s, 24), "Any key to continue");
  }
  test::Session s("Sx\n");
  setDefaultProfile();
  editOptions();
  EXPECT_EQ(s.keysLeft(), 0u);
  EXPECT_EQ(profile.iacs[6], 195);  // the options in memory stay
}

class EgaColoursTest : public ::testing::Test {};

TEST_F(EgaColoursTest, DigitsAreReplacedOnlyAfterAllFiveAnswers) {
  struct Case {
    const char* keys;
    int32_t code;
    int32_t result;
  };
  const Case cases[] = {
      {"0\n0\n0\n0\n0\n", 0x12345, 0x12345},
      {"\n\n\n\n\n", 0x12345, 0x12345},
      {"7\n8\n.\n", 0x12345, 0x12345},       // escape at the third prompt
      {"7\n0\n0\n0\n9\n", 0x12345, 0x92347},
      {"1\n2\n3\n4\n5\n", 14, 0x54321},
      {"0\n0\n0\n0\n0\n", 0x7A012345, 0x7A012345},  // the spectrum's digit is the whole quotient
      {"0\n0\n0\n0\n6\n", 0x7A012345, 0x62345},     // and an answer replaces it whole
      {"15\n0\n0\n0\n0\n", -1, 15},
      {"x\n", 14, 14},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.keys);
    test::Session s(c.keys);
    int32_t code = c.code;
    editEgaColours(code);
    EXPECT_EQ(code, c.result);
    EXPECT_EQ(s.keysLeft(), 0u);
  }
}

TEST_F(EgaColoursTest, ScreenAndPrompts) {
  test::Session s("1\n");
  int32_t code = 0x54321;
  EXPECT_THROW(editEgaColours(code), ScriptExhausted);
  const std::vector<std::string> expected = {
      "",
      "\xC6" + std::string(71, '\xCD') + "\xB5",
      "",
      "   displaycolors for EGA - Grafics :",
      "",
      "   enter new colorvalues return keep \".\" to  escape",
      "",
      "   enter   Cursorcolor       :    1: 1",
      "   enter   Scale-color       :    2:",
  };
  for (size_t r = 0; r < expected.size(); ++r) EXPECT_EQ(trimmedRow(s, static_cast<int>(r)), expected[r]) << r;
}

// The spectrum's colour was shown as 6, the fifth hexadecimal digit alone, for the code
// 1234567890 whose quotient by 16^4 (18838) is the colour the plot takes: too wide for its
// four columns, it shows as asterisks, and the answer 0 keeps it whole.
TEST_F(EgaColoursTest, DigitFourIsTheWholeQuotient) {
  struct Case {
    const char* keys;
    int32_t result;
  };
  const Case cases[] = {{"0\n0\n0\n0\n0\n", 1234567890}, {"0\n0\n0\n0\n3\n", 3 * 65536 + 0x2D2}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.keys);
    test::Session s(c.keys);
    int32_t code = 1234567890;
    editEgaColours(code);
    EXPECT_EQ(code, c.result);
    EXPECT_EQ(trimmedRow(s, 7), "   enter   Cursorcolor       :    2: 0");
    EXPECT_EQ(trimmedRow(s, 8), "   enter   Scale-color       :   13: 0");
    EXPECT_EQ(trimmedRow(s, 10), "   enter   Fitcurvecolor     :    0: 0");
    EXPECT_EQ(trimmedRow(s, 11).substr(0, 36), "   enter   Spectrumcolor     : ****:");
  }
}

TEST_F(OptionsDialogTest, ItemTwentyUsesTheColourDialogForEga) {
  test::Session s("C20\n0\n0\n3\n0\n0\n\n");
  setDefaultProfile();
  profile.iacs[19] = 1;
  editOptions();
  EXPECT_EQ(s.keysLeft(), 0u);
  EXPECT_EQ(profile.iacs[20], 0x30E);
}

}  // namespace
}  // namespace qfv
