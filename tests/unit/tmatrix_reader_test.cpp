#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "app/commands.h"
#include "dialogs/working_forms.h"
#include "fit/parameter_entry.h"
#include "fit/tmatrix_reader.h"
#include "tests/support/session.h"
#include "tests/unit/tmatrix_fixture.h"

namespace qfv {
namespace {

using test::dosLines;

// Two lines, every kind of parameter, with the comments and remarks a file may carry.
const std::string kTwoLines = dosLines({
    "2      lines",   "1", "1", "1", "1", "1", "1",
    "; the title follows",
    "Two lines ; remark",
    "Curv",           "0.5   remark",
    "Slope",          "2.0",
    "Base",           "1.0",
    "; the amplitude",
    "Isomer shift ; not a position",
    "3",              "4",
    "Pos",            "1.0",  "-1.0",
    "Width",          "0.25", "0.25",
    "ETM",
});

// The text of kTwoLines with line n (0-based) replaced.
std::string twoLinesWith(size_t n, const std::string& line) {
  std::vector<std::string> lines;
  BufferLines in(kTwoLines);
  for (std::string l; in.next(l);) lines.push_back(l);
  lines[n] = line;
  std::string text;
  for (const std::string& l : lines) text += l + "\n";
  return text;
}
constexpr size_t kMarkerLine = 25;

class TmatrixTextTest : public ::testing::Test {
 protected:
  TmatrixTextTest() { initWorkingState(); }
  TmatrixRead read(const std::string& text, ReadScale scale = {1.0f, 0.0f, false}) {
    BufferLines in(text);
    return readTmatrixText(in, fitModel, fitResult.freeCount, scale);
  }
};

TEST_F(TmatrixTextTest, ReadsEveryBlockInChannelUnitsAndSkipsCommentsAndRemarks) {
  const TmatrixRead r = read(kTwoLines, {0.5f, 100.0f, false});
  ASSERT_EQ(r.status, TmatrixReadStatus::kOk);
  const FitModel& m = fitModel;
  EXPECT_EQ(m.lineCount, 2);
  EXPECT_EQ(m.tmatrixTitle.trimmed(), "Two lines");
  const char* names[] = {"Curv", "Slope", "Base", "Isomer shift", "Pos", "Width"};
  for (int k = 0; k < 6; ++k) EXPECT_EQ(m.paramNames[k], ParamName(names[k])) << k;
  EXPECT_EQ(fitResult.freeCount, 6);
  EXPECT_FLOAT_EQ(m.curvatureCoef, 0.125f);  // 0.5 x s x s
  EXPECT_FLOAT_EQ(m.slopeCoef, 1.0f);        // 2.0 x s
  EXPECT_FLOAT_EQ(m.baseLineCoef, 1.0f);
  EXPECT_FLOAT_EQ(m.amplitudeMatrix[FitModel::at(1, 1)], 3.0f);
  EXPECT_FLOAT_EQ(m.amplitudeMatrix[FitModel::at(2, 1)], 4.0f);
  EXPECT_FLOAT_EQ(m.positionMatrix[FitModel::at(1, 1)], 2.0f);
  EXPECT_FLOAT_EQ(m.positionMatrix[FitModel::at(2, 1)], -2.0f);
  EXPECT_FLOAT_EQ(m.widthMatrix[FitModel::at(2, 1)], 0.5f);
  for (int i = 0; i < 2; ++i) {
    EXPECT_EQ(m.positionConst[i], 100.0f);
    EXPECT_EQ(m.amplitudeConst[i], 0.0f);
    EXPECT_EQ(m.widthConst[i], 0.0f);
  }
}

TEST_F(TmatrixTextTest, WorkingCopyHoldsTheValuesAsReadInFixedWidths) {
  const TmatrixRead r = read(kTwoLines, {0.5f, 100.0f, true});
  ASSERT_EQ(r.status, TmatrixReadStatus::kOk);
  const std::string pad8(8, ' ');
  std::vector<std::string> expected = {"     2", "     1", "     1", "     1", "     1", "     1", "     1",
                                       "Two lines" + std::string(63, ' '),
                                       "Curv                ", pad8 + "0.50000000",
                                       "Slope               ", pad8 + "2.00000000",
                                       "Base                ", pad8 + "1.00000000",
                                       "Isomer shift        ", pad8 + "3.00000000", pad8 + "4.00000000",
                                       "Pos                 ", pad8 + "1.00000000", "       -1.00000000",
                                       "Width               ", pad8 + "0.25000000", pad8 + "0.25000000",
                                       "ETM "};
  EXPECT_EQ(r.copy, expected);
}

TEST_F(TmatrixTextTest, ConvertsEachKindWithTheCalibrationFactor) {
  struct Case {
    float s;
    bool intensity;
    float curvature, slope, amplitude, position;
  };
  const Case cases[] = {
      {2.0f, false, 0.5f * 4.0f, 4.0f, 3.0f, 0.5f},
      {0.5f, true, 0.125f, 1.0f, 6.0f, 2.0f},
      {0.1f, false, 0.5f * 0.1f * 0.1f, 0.2f, 3.0f, 10.0f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.s);
    ASSERT_EQ(read(kTwoLines, {c.s, 0.0f, c.intensity}).status, TmatrixReadStatus::kOk);
    EXPECT_FLOAT_EQ(fitModel.curvatureCoef, c.curvature);
    EXPECT_FLOAT_EQ(fitModel.slopeCoef, c.slope);
    EXPECT_FLOAT_EQ(fitModel.baseLineCoef, 1.0f);
    EXPECT_FLOAT_EQ(fitModel.amplitudeMatrix[FitModel::at(1, 1)], c.amplitude);
    EXPECT_FLOAT_EQ(fitModel.positionMatrix[FitModel::at(1, 1)], c.position);
  }
}

TEST_F(TmatrixTextTest, HeaderNumbersAreTruncatedTowardZero) {
  ASSERT_EQ(read(twoLinesWith(0, "2.9 lines")).status, TmatrixReadStatus::kOk);
  EXPECT_EQ(fitModel.lineCount, 2);
  // -0.5 as the curvature flag and the amplitude count: no curvature block, no amplitude block.
  const std::string text = dosLines({"1", "-0.5", "0", "1", "-0.5", "0", "0", "T", "Base", "5", "ETM"});
  ASSERT_EQ(read(text).status, TmatrixReadStatus::kOk);
  EXPECT_EQ(fitModel.hasCurvature, 0);
  EXPECT_EQ(fitModel.ampParamCount, 0);
  EXPECT_EQ(fitResult.freeCount, 1);
}

TEST_F(TmatrixTextTest, OneLineWithOnlyABaseLineIsAnElevenLineModel) {
  const std::string text = dosLines({"1", "0", "0", "1", "0", "0", "0", "Flat", "Base line", "1000", "ETM"});
  const TmatrixRead r = read(text);
  ASSERT_EQ(r.status, TmatrixReadStatus::kOk);
  EXPECT_EQ(r.copy.size(), 11u);
  EXPECT_EQ(fitResult.freeCount, 1);
  EXPECT_EQ(fitModel.baseLineCoef, 1000.0f);
}

TEST_F(TmatrixTextTest, HeaderOutOfRangeIsBadInputAndLeavesTheModelAlone) {
  const std::pair<size_t, const char*> cases[] = {
      {0, "0"}, {0, "101"}, {1, "2"}, {3, "-1"}, {4, "41"}, {6, "41"}, {0, "1E20"}};
  for (auto [line, value] : cases) {
    SCOPED_TRACE(std::string(value) + " at header line " + std::to_string(line + 1));
    ASSERT_EQ(read(kTwoLines).status, TmatrixReadStatus::kOk);
    const FitModel before = fitModel;
    fitResult.freeCount = -7;
    const TmatrixRead r = read(twoLinesWith(line, value));
    EXPECT_EQ(r.status, TmatrixReadStatus::kBadInput);
    EXPECT_TRUE(r.copy.empty());
    EXPECT_EQ(fitResult.freeCount, -7);
    test::expectSameModel(fitModel, before);
  }
}

TEST_F(TmatrixTextTest, EndMarkerMustBeEtmAlone) {
  const std::pair<const char*, bool> cases[] = {
      {"ETM", true}, {"ETM remark", true}, {"ETMX", false}, {"END", false}, {"etm", false}, {" ETM", false}};
  for (auto [line, accepted] : cases) {
    SCOPED_TRACE(line);
    const TmatrixRead r = read(twoLinesWith(kMarkerLine, line));
    EXPECT_EQ(r.status, accepted ? TmatrixReadStatus::kOk : TmatrixReadStatus::kFormatError);
    EXPECT_FALSE(r.numberMissing);
  }
  std::string cut = kTwoLines.substr(0, kTwoLines.rfind("ETM"));
  EXPECT_EQ(read(cut).status, TmatrixReadStatus::kFormatError);
}

TEST_F(TmatrixTextTest, FormatErrorsTellWhetherACoefficientWasMissing) {
  struct Case {
    const char* what;
    std::string text;
    bool numberMissing;
  };
  const Case cases[] = {
      {"comment in the header", twoLinesWith(2, "; slope"), false},
      {"empty header line", twoLinesWith(5, ""), false},
      {"no title", dosLines({"1", "0", "0", "1", "0", "0", "0"}), false},
      {"comment where a coefficient belongs", twoLinesWith(10, ";0.5"), true},
      {"letters as a coefficient", twoLinesWith(14, "one"), true},
      {"coefficient too large for the working copy", twoLinesWith(14, "1E10"), true},
      {"file ends inside a column", kTwoLines.substr(0, kTwoLines.find("-1.0")), true},
      {"file ends before a name", kTwoLines.substr(0, kTwoLines.find("Width")), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const TmatrixRead r = read(c.text);
    EXPECT_EQ(r.status, TmatrixReadStatus::kFormatError);
    EXPECT_EQ(r.numberMissing, c.numberMissing);
  }
}

TEST_F(TmatrixTextTest, FormatErrorLeavesWhatWasReadBeforeIt) {
  read(twoLinesWith(20, "x"));  // the first position coefficient
  EXPECT_EQ(fitModel.tmatrixTitle.trimmed(), "Two lines");
  EXPECT_EQ(fitModel.paramNames[4], ParamName("Pos"));
  EXPECT_FLOAT_EQ(fitModel.amplitudeMatrix[FitModel::at(2, 1)], 4.0f);
  EXPECT_EQ(fitResult.freeCount, 6);
}

// Damaged texts of every kind: nothing is written past the capacities and a model header is
// only ever replaced by a valid one.
TEST_F(TmatrixTextTest, DamagedTextsKeepTheModelWithinItsCapacities) {
  std::mt19937 random(12345);
  const std::string alphabet = "0123456789;.-+ E\r\nETM4041101";
  for (int round = 0; round < 3000; ++round) {
    std::string text = kTwoLines;
    const int edits = 1 + static_cast<int>(random() % 6);
    for (int e = 0; e < edits; ++e) {
      const size_t at = random() % (text.size() + 1);
      const char c = alphabet[random() % alphabet.size()];
      switch (random() % 3) {
        case 0: text.insert(at, 1, c); break;
        case 1: if (at < text.size()) text.erase(at, 1); break;
        default: if (at < text.size()) text[at] = c; break;
      }
    }
    initWorkingState();
    const FitModel before = fitModel;
    const TmatrixRead r = read(text);
    if (r.status == TmatrixReadStatus::kBadInput) {
      EXPECT_EQ(fitModel.lineCount, before.lineCount);
    } else if (fitModel.lineCount != before.lineCount) {
      ASSERT_TRUE(TmatrixHeader::of(fitModel).valid()) << text;
    }
    if (r.status == TmatrixReadStatus::kOk) {
      ASSERT_EQ(r.copy.back(), "ETM ");
      ASSERT_EQ(fitResult.freeCount, TmatrixHeader::of(fitModel).paramCount());
    }
    // The same damage in a working copy.
    std::string copy;
    for (const std::string& record : r.copy) copy += record + "\n";
    BufferLines in(copy.empty() ? text : copy);
    const RebuildStatus rebuilt = rebuildFromCopy(in, fitResult.paramIndex, fitModel, {1.0f, 0.0f, false});
    if (rebuilt != RebuildStatus::kBadInput && fitModel.lineCount != before.lineCount) {
      ASSERT_TRUE(TmatrixHeader::of(fitModel).valid()) << copy;
    }
  }
}

// ---- the command, in file and keyboard mode ----

class TmatrixEntryTest : public ::testing::Test {
 protected:
  TmatrixEntryTest() {
    profile.tmatrixDir = "C:\\TM";
    calibration.calFactor = 0.5f;
    calibration.calCentre = 100.0f;
  }
  // The model and working copy the file mode gives for text, as a reference.
  std::pair<FitModel, std::string> fromFile(const std::string& text) {
    ws.write("TM/REF.TM", text);
    s.type("REF.TM\n");
    bool failed = true;
    enterTmatrix(1, failed);
    EXPECT_FALSE(failed);
    EXPECT_TRUE(flags.hasTmatrix);
    return {fitModel, ws.read("%@%.TMX")};
  }
  test::Workspace ws;
  test::Session s;
};

TEST_F(TmatrixEntryTest, FileModeReadsThePickedFileAndListsTheModel) {
  const std::string dirs[] = {"C:\\TM", "C:\\TM\\"};
  for (const std::string& dir : dirs) {
    SCOPED_TRACE(dir);
    profile.tmatrixDir = dir;
    profile.tmatrixFileName = FileName();
    flags.hasTmatrix = false;
    ws.write("TM/TWO.TM", kTwoLines);
    s.type("TWO.TM\n");
    bool failed = true;
    enterTmatrix(1, failed);
    EXPECT_FALSE(failed);
    EXPECT_TRUE(flags.hasTmatrix);
    EXPECT_EQ(profile.tmatrixFileName.trimmed(), "TWO.TM");
    EXPECT_EQ(fitResult.freeCount, 6);
    EXPECT_FLOAT_EQ(fitModel.positionMatrix[FitModel::at(1, 1)], 2.0f);
    // The title and the names close the screen.
    EXPECT_EQ(s.row(1), std::string(80, ' '));
    EXPECT_EQ(s.row(2).substr(0, 10), "Two lines ");
    EXPECT_EQ(s.row(3).substr(0, 14), " Curv         ");
    EXPECT_EQ(s.row(8).substr(0, 7), " Width ");
    const std::string copyText = ws.read("%@%.TMX");
    BufferLines copy(copyText);
    std::string first;
    ASSERT_TRUE(copy.next(first));
    EXPECT_EQ(first, "     2");
  }
}

TEST_F(TmatrixEntryTest, FailuresReportAndKeepOrDropTheModel) {
  struct Case {
    const char* what;
    const char* keys;
    std::string file;
    const char* message;
    bool failed;
    bool modelKept;
  };
  const Case cases[] = {
      {"picker left with ESC", "<ESC>", "", nullptr, false, true},
      {"file missing", "NONE.TM\n", "", " File not found error", true, true},
      {"header out of range", "BAD.TM\n", twoLinesWith(0, "101"), "  BAD INPUT", false, true},
      {"coefficient missing", "BAD.TM\n", twoLinesWith(14, "x"), "  T-matrix format error", true, false},
      {"end marker wrong", "BAD.TM\n", twoLinesWith(kMarkerLine, "END"), "  T-matrix format error", false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fromFile(dosLines({"1", "0", "0", "1", "0", "0", "0", "Kept", "Base", "7", "ETM"}));
    const FitModel before = fitModel;
    const std::string copyBefore = ws.read("%@%.TMX");
    if (!c.file.empty()) ws.write("TM/BAD.TM", c.file);
    pc().screen.clear();
    s.type(c.keys);
    bool failed = !c.failed;
    enterTmatrix(1, failed);
    EXPECT_EQ(failed, c.failed);
    EXPECT_EQ(s.keysLeft(), 0u);
    if (c.message) {
      // The first character of a console record is its carriage control.
      EXPECT_TRUE(s.shows(std::string(c.message).substr(1))) << s.screen();
    }
    const bool committed = c.message == nullptr || std::string(c.message) == " File not found error";
    EXPECT_EQ(flags.hasTmatrix, committed);
    if (c.modelKept) {
      test::expectSameModel(fitModel, before);
    } else {
      EXPECT_NE(fitModel.lineCount, before.lineCount);
    }
    if (committed) {
      EXPECT_EQ(ws.read("%@%.TMX"), copyBefore);
    }
  }
}

TEST_F(TmatrixEntryTest, KeyboardModeBuildsTheSameModelAndCopyAsTheFile) {
  const auto [reference, referenceCopy] =
      fromFile(dosLines({"2", "1", "1", "1", "1", "1", "1", "Two lines", "Curv", "0.5", "Slope", "2.0", "Base",
                         "1.0", "Isomer shift", "3", "4", "Pos", "1.0", "-1.0", "Width", "0.25", "0.25", "ETM"}));
  initWorkingState();
  calibration.calFactor = 0.5f;
  calibration.calCentre = 100.0f;
  ws.write("%@%.TMX", "stale");
  // Unreadable answers are asked again: "two" for the line count, "q" for a coefficient, "z" in a column.
  s.type("y" "two\n2\n1\n1\n1\n1\n1\n1\n" "Two lines\n" "Curv\nq\n0.5\n" "Slope\n2\n" "Base\n1\n"
         "Isomer shift\n3\nz\n4\n" "Pos\n1\n-1\n" "Width\n.25\n0.25\n");
  bool failed = true;
  enterTmatrix(2, failed);
  EXPECT_FALSE(failed);
  EXPECT_TRUE(flags.hasTmatrix);
  test::expectSameModel(fitModel, reference);
  EXPECT_EQ(fitResult.freeCount, 6);
  EXPECT_EQ(ws.read("%@%.TMX"), referenceCopy);
  EXPECT_TRUE(s.shows("\nETM ")) << s.screen();
  EXPECT_TRUE(s.shows("ERROR"));
}

TEST_F(TmatrixEntryTest, KeyboardModeAsksInItsOwnWords) {
  s.type("Y2\n0\n0\n0\n1\n1\n1\nT\nA\n");
  bool failed = false;
  try {
    enterTmatrix(2, failed);
    FAIL() << "the script should run out at the amplitude numbers";
  } catch (const ScriptExhausted&) {
  }
  std::vector<std::string> rows;
  for (int r = 0; r < 25; ++r) {
    std::string row = s.row(r);
    row.erase(row.find_last_not_of(' ') + 1);
    if (!row.empty()) rows.push_back(row);
  }
  const std::vector<std::string> expectedEnd = {
      "Number of widths ?", "1", "TITLE OF MATRIX ?", "T", "Parameter name  1 (AMP.  1) ?", "A", "  2 Number(s):"};
  ASSERT_GE(rows.size(), expectedEnd.size());
  EXPECT_EQ(std::vector<std::string>(rows.end() - 7, rows.end()), expectedEnd);
  EXPECT_EQ(rows[0], "Y(es) to proceed:Y");
}

TEST_F(TmatrixEntryTest, KeyboardModeRefusalsKeepTheModel) {
  fromFile(dosLines({"1", "0", "0", "1", "0", "0", "0", "Kept", "Base", "7", "ETM"}));
  const FitModel before = fitModel;
  for (const char* keys : {"n", "<ESC>", "Y0\n0\n0\n0\n0\n0\n0\n"}) {
    SCOPED_TRACE(keys);
    flags.hasTmatrix = true;
    s.type(keys);
    bool failed = true;
    enterTmatrix(2, failed);
    EXPECT_FALSE(failed);
    test::expectSameModel(fitModel, before);
    EXPECT_EQ(flags.hasTmatrix, keys[0] != 'Y');
  }
  EXPECT_TRUE(s.shows(" BAD INPUT"));
}

// The keyboard mode names its model after the file last chosen in the picker, in the same
// working session only: a fresh one has chosen none.
TEST_F(TmatrixEntryTest, KeyboardModeNamesItsModelAfterThisSessionsChosenFile) {
  for (const bool fresh : {false, true}) {
    SCOPED_TRACE(fresh ? "fresh session" : "same session");
    fromFile(dosLines({"1", "0", "0", "1", "0", "0", "0", "Kept", "Base", "7", "ETM"}));
    EXPECT_EQ(profile.tmatrixFileName.trimmed(), "REF.TM");
    if (fresh) initWorkingState();
    profile.tmatrixFileName = FileName();
    s.type("Y1\n0\n0\n1\n0\n0\n0\nTyped\nBase\n7\n");
    bool failed = true;
    enterTmatrix(2, failed);
    EXPECT_FALSE(failed);
    EXPECT_TRUE(flags.hasTmatrix);
    EXPECT_EQ(profile.tmatrixFileName.trimmed(), fresh ? "" : "REF.TM");
  }
}

}  // namespace
}  // namespace qfv
