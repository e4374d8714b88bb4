#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "app/commands.h"
#include "dialogs/working_forms.h"
#include "dialogs/parameter_entry_dialog.h"
#include "fit/line_table.h"
#include "fit/parameter_entry.h"
#include "tests/support/session.h"
#include "tests/unit/tmatrix_fixture.h"

namespace qfv {
namespace {

using test::dosLines;

// Parameters: 1 base line, 2 amplitude, 3 position, 4 width.
const std::string kFour = dosLines({"2", "0", "0", "1", "1", "1", "1", "Four", "Base", "1", "Amp", "10", "20", "Pos",
                                    "1", "-1", "Width", "1", "1", "ETM"});

// Parameters: 1 base line, 2 amplitude, 3 isomer shift, 4 field, 5 quadrupole, 6 width.
std::string sextet() {
  std::ifstream in(std::string(QFV_SOURCE_DIR) + "/examples/demo/TM/FESEXT.TM", std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

float at(const std::array<float, kMaxParams>& values, int entry) { return values[entry - 1]; }
int32_t at(const std::array<int32_t, kMaxParams>& values, int entry) { return values[entry - 1]; }

class ParameterEntryTest : public ::testing::Test {
 protected:
  ParameterEntryTest() {
    calibration.calFactor = 0.5f;
    calibration.calCentre = 50.0f;
  }
  // The model as read, for the expected values.
  FitModel load(const std::string& text) {
    const TmatrixRead r = test::loadModel(ws, text);
    EXPECT_EQ(r.status, TmatrixReadStatus::kOk);
    return fitModel;
  }
  void enter(const std::string& keys) {
    s.type(keys);
    enterParameters();
    EXPECT_EQ(s.keysLeft(), 0u);
  }
  test::Workspace ws;
  test::Session s;
};

TEST_F(ParameterEntryTest, ReturnFixesNothingAndKeepsThePassOneValues) {
  load(kFour);
  flags.fitDone = true;
  enter("1000\n2\n3\n0.25\n" "\n" " ");
  // The key prompt follows on the next line, no empty line between.
  EXPECT_TRUE(s.shows("\nNo param fixed" + std::string(66, ' ') + "\nAny key to continue ")) << s.screen();
  EXPECT_FALSE(flags.fitDone);
  EXPECT_EQ(fitResult.freeCount, 4);
  EXPECT_EQ(fitResult.fixedCount, 0);
  const float values[] = {1000.0f, 2.0f, 3.0f, 0.25f};
  for (int k = 1; k <= 4; ++k) {
    EXPECT_EQ(at(fitResult.paramValues, k), values[k - 1]);
    EXPECT_EQ(at(fitResult.paramIndex, k), k);
  }
  EXPECT_EQ(at(fitResult.paramIndex, 123), 123);
  EXPECT_EQ(fitModel.baseLineConst, 0.0f);
  EXPECT_EQ(fitModel.positionConst[1], 50.0f);
}

TEST_F(ParameterEntryTest, FixedParameterIsFoldedIntoTheConstantParts) {
  const FitModel read = load(kFour);
  enter("1000\n0.5\n3\n0.25\n" "1\n2\n" "\n" " ");
  EXPECT_EQ(fitResult.freeCount, 3);
  EXPECT_EQ(fitResult.fixedCount, 1);
  EXPECT_EQ(fitResult.fixedNames[0], ParamName("Amp"));
  const int32_t freeIndices[] = {1, 3, 4};
  const float freeValues[] = {1000.0f, 3.0f, 0.25f};
  const char* freeNames[] = {"Base", "Pos", "Width"};
  for (int k = 1; k <= 3; ++k) {
    EXPECT_EQ(at(fitResult.paramIndex, k), freeIndices[k - 1]);
    EXPECT_EQ(at(fitResult.paramValues, k), freeValues[k - 1]);
    EXPECT_EQ(fitModel.paramNames[k - 1], ParamName(freeNames[k - 1]));
  }
  EXPECT_EQ(at(fitResult.paramIndex, 123), 2);
  EXPECT_EQ(at(fitResult.paramValues, 123), 0.5f);
  const FitModel& m = fitModel;
  EXPECT_EQ(m.hasBaseLine, 1);
  EXPECT_EQ(m.ampParamCount, 0);
  EXPECT_EQ(m.posParamCount, 1);
  EXPECT_EQ(m.widthParamCount, 1);
  for (int i = 1; i <= 2; ++i) {
    EXPECT_FLOAT_EQ(m.amplitudeConst[i - 1], 0.5f * read.amplitudeMatrix[FitModel::at(i, 1)]);
    EXPECT_EQ(m.positionConst[i - 1], 50.0f);
    EXPECT_EQ(m.widthConst[i - 1], 0.0f);
    EXPECT_EQ(m.positionMatrix[FitModel::at(i, 1)], read.positionMatrix[FitModel::at(i, 1)]);
    EXPECT_EQ(m.widthMatrix[FitModel::at(i, 1)], read.widthMatrix[FitModel::at(i, 1)]);
  }
  EXPECT_EQ(m.baseLineCoef, read.baseLineCoef);
  // The line table of the free parameters with the folded constants is the full model's.
  computeLineTable(m, fitResult);
  EXPECT_FLOAT_EQ(fitResult.lineTable[lineSlot(1)], 5.0f);
  EXPECT_FLOAT_EQ(fitResult.lineTable[lineSlot(2) + 1], 50.0f - 3.0f / 0.5f);
}

TEST_F(ParameterEntryTest, FixingFiveAndThreeSortsThemAndStoresTheirValuesAtTheEnd) {
  const FitModel read = load(sextet());
  enter("1E6\n1E4\n0.1\n33\n0.05\n0.25\n" "2\n5\n3\n" "\n\n" " ");
  const FitResult& fr = fitResult;
  EXPECT_EQ(fr.fixedCount, 2);
  EXPECT_EQ(fr.fixedNames[0], ParamName("Isomer shift"));
  EXPECT_EQ(fr.fixedNames[1], ParamName("Quadrupole shift"));
  EXPECT_EQ(at(fr.paramIndex, 123), 3);
  EXPECT_EQ(at(fr.paramIndex, 122), 5);
  EXPECT_FLOAT_EQ(at(fr.paramValues, 123), 0.1f);
  EXPECT_FLOAT_EQ(at(fr.paramValues, 122), 0.05f);
  EXPECT_EQ(fr.freeCount, 4);
  const int32_t freeIndices[] = {1, 2, 4, 6};
  for (int k = 1; k <= 4; ++k) EXPECT_EQ(at(fr.paramIndex, k), freeIndices[k - 1]);
  EXPECT_EQ(fitModel.posParamCount, 1);
  EXPECT_EQ(fitModel.paramNames[2], ParamName("Hyperfine field"));
  for (int i = 1; i <= 6; ++i) {
    const float shift = read.positionMatrix[FitModel::at(i, 1)] * 0.1f + read.positionMatrix[FitModel::at(i, 3)] * 0.05f;
    EXPECT_FLOAT_EQ(fitModel.positionConst[i - 1], 50.0f + shift) << i;
    EXPECT_FLOAT_EQ(fitModel.positionMatrix[FitModel::at(i, 1)], read.positionMatrix[FitModel::at(i, 2)]);
  }
  EXPECT_TRUE(s.shows("     3.  Isomer shift        :        0.100    ?  "));
  EXPECT_TRUE(s.shows("     5.  Quadrupole shift    :        0.050    ?  "));
}

TEST_F(ParameterEntryTest, RefusedCountsAndIndicesAreAskedAgain) {
  load(kFour);
  // Counts: 5 (more than the parameters), -1, "x"; indices: 0, 9, "x", 3 twice.
  enter("\n\n\n\n" "5\n-1\nx\n2\n" "0\n9\nx\n3\n3\n1\n" "\n\n" " ");
  EXPECT_EQ(fitResult.fixedCount, 2);
  EXPECT_EQ(at(fitResult.paramIndex, 123), 1);
  EXPECT_EQ(at(fitResult.paramIndex, 122), 3);
  EXPECT_EQ(fitResult.freeCount, 2);
}

TEST_F(ParameterEntryTest, EveryParameterCanBeFixed) {
  load(kFour);
  enter("1000\n2\n3\n0.25\n" "4\n4\n3\n2\n1\n" "\n\n\n\n" " ");
  EXPECT_EQ(fitResult.freeCount, 0);
  EXPECT_EQ(fitResult.fixedCount, 4);
  const float values[] = {1000.0f, 2.0f, 3.0f, 0.25f};
  for (int m = 1; m <= 4; ++m) {
    EXPECT_EQ(at(fitResult.paramIndex, 124 - m), m);
    EXPECT_EQ(at(fitResult.paramValues, 124 - m), values[m - 1]);
  }
  EXPECT_EQ(fitModel.hasBaseLine, 0);
  EXPECT_FLOAT_EQ(fitModel.baseLineConst, 1000.0f);
  EXPECT_FLOAT_EQ(fitModel.widthConst[0], 0.25f / 0.5f);
}

TEST_F(ParameterEntryTest, SecondEntryShowsFixedParametersWithTheirValues) {
  load(kFour);
  enter("1000\n0.5\n3\n0.25\n" "1\n2\n" "\n" " ");
  pc().screen.clear();
  enter("\n\n\n\n" "\n" " ");
  EXPECT_TRUE(s.shows("     2.  Amp                 :        0.500    ?  "));
  EXPECT_EQ(fitResult.fixedCount, 0);
  const float values[] = {1000.0f, 0.5f, 3.0f, 0.25f};
  for (int k = 1; k <= 4; ++k) EXPECT_EQ(at(fitResult.paramValues, k), values[k - 1]);
  EXPECT_EQ(fitModel.amplitudeConst[0], 0.0f);
  EXPECT_EQ(fitModel.ampParamCount, 1);
}

TEST_F(ParameterEntryTest, NonNumericValueShowsTheValueLineAgain) {
  load(kFour);
  enter("abc\n7\n\n\n\n" "\n" " ");
  EXPECT_EQ(at(fitResult.paramValues, 1), 7.0f);
  EXPECT_TRUE(s.shows("     1.  Base                :        0.000    ?  abc"));
}

TEST_F(ParameterEntryTest, RebuildReportsAMissingOrDamagedCopy) {
  load(kFour);
  const FitModel before = fitModel;
  struct Case {
    const char* what;
    const char* copy;  // nullptr: no working copy
    const char* shown;
    size_t keys;
  };
  const Case cases[] = {
      {"missing", nullptr, "%@%.TMX not found or erroneous\nHIT any key", 1},
      {"end marker", "     2\n     0\n     0\n     1\n     1\n     1\n     1\nT\nB\n1\nA\n1\n1\nP\n1\n1\nW\n1\n1\nEND\n",
       "%@%.TMX not found or erroneous", 1},
      {"header out of range", "   101\n     0\n     0\n     1\n     1\n     1\n     1\n", "\n Bad input", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    initWorkingState();
    calibration.calFactor = 0.5f;
    calibration.calCentre = 50.0f;
    load(kFour);
    if (c.copy) ws.write("%@%.TMX", c.copy);
    else std::remove(ws.path("%@%.TMX").c_str());
    pc().screen.clear();
    s.type(std::string(c.keys, ' '));
    rebuildModel();
    EXPECT_EQ(s.keysLeft(), 0u);
    std::string screen = s.screen();
    std::string squeezed;  // rows without their trailing blanks
    for (size_t p = 0; p < screen.size(); p += 81) {
      std::string row = screen.substr(p, 80);
      row.erase(row.find_last_not_of(' ') + 1);
      squeezed += row + "\n";
    }
    EXPECT_NE(squeezed.find(c.shown), std::string::npos) << squeezed;
    EXPECT_EQ(fitResult.freeCount, 4);
    if (c.copy == nullptr || c.keys == 0) test::expectSameModel(fitModel, before);
  }
}

TEST(RebuildFromCopyTest, KeepsTheSelectedParametersInOrder) {
  initWorkingState();
  test::Workspace ws;
  test::loadModel(ws, kFour);
  const std::string copy = ws.read("%@%.TMX");
  struct Case {
    std::vector<int32_t> selection;
    int32_t base, amp, pos, width;
    std::vector<const char*> names;
  };
  const Case cases[] = {
      {{1, 2, 3, 4}, 1, 1, 1, 1, {"Base", "Amp", "Pos", "Width"}},
      {{2, 4}, 0, 1, 0, 1, {"Amp", "Width"}},
      {{3}, 0, 0, 1, 0, {"Pos"}},
      {{}, 0, 0, 0, 0, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.names.size());
    std::array<int32_t, kMaxParams> selection{};
    std::copy(c.selection.begin(), c.selection.end(), selection.begin());
    BufferLines in(copy);
    ASSERT_EQ(rebuildFromCopy(in, selection, fitModel, {2.0f, 0.0f, true}), RebuildStatus::kOk);
    EXPECT_EQ(fitModel.hasBaseLine, c.base);
    EXPECT_EQ(fitModel.ampParamCount, c.amp);
    EXPECT_EQ(fitModel.posParamCount, c.pos);
    EXPECT_EQ(fitModel.widthParamCount, c.width);
    for (size_t k = 0; k < c.names.size(); ++k) EXPECT_EQ(fitModel.paramNames[k], ParamName(c.names[k]));
    if (c.amp == 1) {
      EXPECT_FLOAT_EQ(fitModel.amplitudeMatrix[FitModel::at(2, 1)], 10.0f);  // 20 / s, intensity
    }
    if (c.pos == 1) {
      EXPECT_FLOAT_EQ(fitModel.positionMatrix[FitModel::at(2, 1)], -0.5f);
    }
  }
  std::string damaged = copy;
  damaged.replace(damaged.find("       10.00000000"), 18, "******************");
  BufferLines in(damaged);
  std::array<int32_t, kMaxParams> all{1, 2, 3, 4};
  EXPECT_EQ(rebuildFromCopy(in, all, fitModel, {1.0f, 0.0f, false}), RebuildStatus::kError);
}

TEST(RenormaliseTest, BaseLineBecomesTheMeanOfTenEdgeCounts) {
  struct Case {
    const char* what;
    int32_t curvature, slope, base;
    float baseCoef, baseValue;
    std::vector<float> counts;  // channels 1.. of the fit range
    float expectedBase;         // 0: nothing changes
  };
  const std::vector<float> flat(20, 120.0f);
  std::vector<float> sparse(20, 0.0f);
  sparse[4] = sparse[9] = sparse[14] = 100.0f;  // three nonzero counts, found from both ends
  const Case cases[] = {
      {"ten counts of 120", 0, 0, 1, 1.0f, 100.0f, flat, 120.0f},
      {"curvature and slope scale too", 1, 1, 1, 1.0f, 100.0f, flat, 120.0f},
      {"fewer than five at an edge", 0, 0, 1, 1.0f, 100.0f, sparse, 60.0f},
      {"no base line", 0, 0, 0, 1.0f, 100.0f, flat, 0.0f},
      {"coefficient too small", 0, 0, 1, 0.001f, 100.0f, flat, 0.0f},
      {"value too small", 0, 0, 1, 1.0f, 0.001f, flat, 0.0f},
      {"no counts", 0, 0, 1, 1.0f, 100.0f, std::vector<float>(20, 0.0f), 0.0f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    initWorkingState();
    FitModel& m = fitModel;
    m.hasCurvature = c.curvature;
    m.hasSlope = c.slope;
    m.hasBaseLine = c.base;
    m.baseLineCoef = c.baseCoef;
    m.ampParamCount = 2;
    m.posParamCount = 1;
    spectrum.channelCount = 30;
    spectrum.fitFirst = 6;
    spectrum.fitLast = 25;
    for (size_t i = 0; i < c.counts.size(); ++i) spectrum.counts[5 + i] = c.counts[i];
    spectrum.counts[0] = spectrum.counts[29] = 9999.0f;  // outside the fit range
    const int kb = c.curvature + c.slope + c.base;
    auto& v = fitResult.paramValues;
    for (int k = 1; k <= 8; ++k) v[k - 1] = 10.0f * k;
    if (kb > 0) v[kb - 1] = c.baseValue;
    const auto before = v;
    renormalise();
    if (c.expectedBase == 0.0f) {
      EXPECT_TRUE(v == before);
      continue;
    }
    const float ratio = c.expectedBase / c.baseValue;
    EXPECT_FLOAT_EQ(v[kb - 1], c.expectedBase);
    for (int k = 1; k <= 8; ++k) {
      if (k == kb) continue;
      const bool scaled = k <= kb + 2;  // curvature, slope and the two amplitudes
      EXPECT_FLOAT_EQ(v[k - 1], scaled ? before[k - 1] * ratio : before[k - 1]) << k;
    }
  }
}

}  // namespace
}  // namespace qfv
