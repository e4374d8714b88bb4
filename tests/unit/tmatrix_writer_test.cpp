#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "app/commands.h"
#include "dialogs/working_forms.h"
#include "fit/sites/site_lines.h"
#include "fit/tmatrix_reader.h"
#include "dialogs/tmatrix_writer_dialog.h"
#include "fit/tmatrix_writer.h"
#include "io/unit.h"
#include "tests/support/file_size_limit.h"
#include "tests/support/session.h"
#include "tests/unit/tmatrix_fixture.h"

namespace qfv {
namespace {

using test::dosLines;

std::string pad(std::string s, size_t n) {
  s.resize(n, ' ');
  return s;
}

// A model in the writer's own rendering: a lone 0, the exponent form and the middle range.
const std::string kModel = dosLines({
    " 2", "0", "0", " 1", " 1", " 1", " 1",
    pad("Round trip", 72),
    pad("Base", 20), "0.25000000E+09",
    pad("Amp", 20), " 3", "0",
    pad("Pos", 20), " 0.375", " -0.375",
    pad("Width", 20), "0.61035156E-04", " 0.25",
    "ETM",
});

// A model of 6 lines with 4 parameters of each kind.
std::string twelveParameterModel() {
  std::vector<std::string> lines = {"6", "0", "0", "0", "4", "4", "4", "Paged"};
  const char* kinds[] = {"Amp", "Pos", "Wid"};
  for (const char* kind : kinds)
    for (int j = 1; j <= 4; ++j) {
      lines.push_back(std::string(kind) + std::to_string(j));
      for (int i = 1; i <= 6; ++i) lines.push_back(std::to_string(i));
    }
  lines.push_back("ETM");
  std::string text;
  for (const std::string& l : lines) text += l + "\r\n";
  return text;
}

class TmatrixWriterTest : public ::testing::Test {
 protected:
  TmatrixWriterTest() {
    calibration.calFactor = 0.5f;
    calibration.calCentre = 64.0f;
    spectrum.intensityMode = true;
    profile.tmatrixDir = "C:\\TM";
    ws.write("TM/.keep", "");
  }
  void load(const std::string& text) {
    const TmatrixRead r = test::loadModel(ws, text);
    ASSERT_EQ(r.status, TmatrixReadStatus::kOk);
  }
  test::Workspace ws;
  test::Session s;
};

TEST_F(TmatrixWriterTest, ModelReadWithHalfChannelsIsWrittenBackAsItsFile) {
  load(kModel);
  ASSERT_FLOAT_EQ(fitModel.positionMatrix[FitModel::at(1, 1)], 0.75f);  // stored in channels
  io::connect(2, std::make_unique<io::TextFileUnit>(ws.path("OUT.TM"), false));
  writeTmatrixToUnit(workingSession, 2);
  ASSERT_TRUE(io::close(2));
  EXPECT_EQ(ws.read("OUT.TM"), kModel);
}

TEST_F(TmatrixWriterTest, FileOperationWritesItsOwnSessionsModelOrSaysWhyNot) {
  load(kModel);
  Session own = workingSession;
  initWorkingState();
  TmatrixFileOutcome out = writeTmatrixFile(own, {FileName("C:\\TM"), FileName("OWN.TM")});
  EXPECT_EQ(out.status, TmatrixFileStatus::kWritten);
  EXPECT_EQ(out.message, "");
  EXPECT_EQ(ws.read("TM/OWN.TM"), kModel);

  out = writeTmatrixFile(own, {FileName("C:\\NOWHERE"), FileName("OWN.TM")});
  EXPECT_EQ(out.status, TmatrixFileStatus::kOpenFailed);
  EXPECT_EQ(out.message, " Failed to open file");
  {
    test::FileSizeLimit diskFull(16);
    out = writeTmatrixFile(own, {FileName("C:\\TM"), FileName("FULL.TM")});
  }
  EXPECT_EQ(out.status, TmatrixFileStatus::kWriteFailed);
  EXPECT_EQ(out.message, " Failed to write file");
  EXPECT_FALSE(ws.exists("TM/FULL.TM"));
}

TEST_F(TmatrixWriterTest, ListingPagesEverythingButTheHeader) {
  load(kModel);
  const std::vector<TmatrixItem> items = tmatrixListing(workingSession);
  ASSERT_EQ(items.size(), 20u);
  for (size_t i = 0; i < items.size(); ++i) EXPECT_EQ(items[i].paged, i >= 7) << i;
  EXPECT_EQ(items[7].text, pad("Round trip", 72));
  EXPECT_EQ(items.back().text, "ETM");
  // Coefficients in velocity units: the stored 0.75 channels at half a channel per unit.
  EXPECT_TRUE(items[14].isNumber);
  EXPECT_FLOAT_EQ(items[14].value, 0.375f);
  EXPECT_EQ(items[14].decimals, 8);
}

TEST_F(TmatrixWriterTest, SaveAsksForTheNameAndConfirmsAnOverwrite) {
  load(kModel);
  ws.write("TM/OLD.TM", "old");
  struct Case {
    const char* keys;
    const char* written;
    bool oldKept;
  };
  const Case cases[] = {
      {"NEW.TM\n", "TM/NEW.TM", true},
      {"\nNEW2.TM\n", "TM/NEW2.TM", true},
      {"OLD.TM\nnNEW3.TM\n", "TM/NEW3.TM", true},
      {"OLD.TM\nY", "TM/OLD.TM", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.keys);
    s.type(c.keys);
    writeTmatrix(1);
    EXPECT_EQ(s.keysLeft(), 0u);
    EXPECT_EQ(ws.read(c.written), kModel);
    EXPECT_EQ(ws.read("TM/OLD.TM") == "old", c.oldKept);
    EXPECT_EQ("TM/" + profile.tmatrixFileName.trimmed(), c.written);
  }
}

TEST_F(TmatrixWriterTest, ExistingFileQuestionAndItsRefusal) {
  load(kModel);
  ws.write("TM/OLD.TM", "old");
  const uint64_t bells = pc().screen.bells();
  s.type("OLD.TM\n");
  EXPECT_THROW(writeTmatrix(1), ScriptExhausted);
  EXPECT_EQ(s.at(1, 1, 7), "OLD.TM ");
  EXPECT_EQ(s.at(0, 2, 28), "FILE EXIST: Y to overwrite: ");
  EXPECT_EQ(pc().screen.bells(), bells + 1);

  s.type("OLD.TM\nN");
  EXPECT_THROW(writeTmatrix(1), ScriptExhausted);
  EXPECT_FALSE(s.shows("FILE EXIST"));
  EXPECT_EQ(s.at(0, 2, 19), "T-Matrix filename: ");
  EXPECT_EQ(ws.read("TM/OLD.TM"), "old");
}

TEST_F(TmatrixWriterTest, EscapeAtTheNameWritesNothing) {
  load(kModel);
  profile.tmatrixFileName = "KEPT.TM";
  s.type("<ESC>");
  writeTmatrix(1);
  EXPECT_EQ(profile.tmatrixFileName.trimmed(), "KEPT.TM");
  EXPECT_FALSE(ws.exists("TM/KEPT.TM"));
}

TEST_F(TmatrixWriterTest, ScreenDisplayPagesFromSixAndEndsWithAPrompt) {
  load(twelveParameterModel());
  // Items after the header: title, 12 names, 72 coefficients, the end marker (86 in all).
  // The counter starts at 6, so the prompt comes at items 17, 40, 63 and 86, then at the end.
  EXPECT_THROW(writeTmatrix(2), ScriptExhausted);
  std::vector<std::string> rows;
  for (int r = 0; r < 25; ++r) rows.push_back(s.row(r).substr(0, 20));
  const std::vector<std::string> header = {"6", "0", "0", "0", "4", "4", "4"};
  for (int r = 0; r < 7; ++r) EXPECT_EQ(rows[r], pad(header[r], 20)) << r;
  EXPECT_EQ(rows[7], pad("Paged", 20));
  EXPECT_EQ(rows[21], pad("6", 20)) << "the last coefficient of Amp2";
  EXPECT_EQ(rows[22], pad("Amp3", 20));
  EXPECT_EQ(rows[23], pad("", 20));
  EXPECT_EQ(rows[24], pad("Any key to continue", 20));

  pc().screen.clear();
  s.type("    ");
  EXPECT_THROW(writeTmatrix(2), ScriptExhausted);
  EXPECT_EQ(s.row(1).substr(0, 4), "ETM ");
  EXPECT_EQ(s.row(3).substr(0, 20), "Any key to continue ");

  s.type("     ");
  writeTmatrix(2);
  EXPECT_EQ(s.keysLeft(), 0u);
  std::string blank;
  for (int r = 0; r < 25; ++r) blank += std::string(80, ' ') + "\n";
  EXPECT_EQ(s.screen(), blank);
}

TEST(DemoTmatrixTest, DemoFilesReadAndWriteBackUnchanged) {
  test::Workspace ws;
  test::Session s;
  const char* files[] = {"FESEXT.TM", "DOUBLET.TM"};
  for (const char* name : files) {
    SCOPED_TRACE(name);
    std::ifstream in(std::string(QFV_SOURCE_DIR) + "/examples/demo/TM/" + name, std::ios::binary);
    const std::string text(std::istreambuf_iterator<char>(in), {});
    ASSERT_EQ(test::loadModel(ws, text).status, TmatrixReadStatus::kOk);
    io::connect(2, std::make_unique<io::TextFileUnit>(ws.path(name), false));
    writeTmatrixToUnit(workingSession, 2);
    ASSERT_TRUE(io::close(2));
    EXPECT_EQ(ws.read(name), text);
  }
}

TEST(DemoTmatrixTest, SextetHasTheIronLinePatternAtThirtyThreeTesla) {
  test::Workspace ws;
  test::Session s;
  std::ifstream in(std::string(QFV_SOURCE_DIR) + "/examples/demo/TM/FESEXT.TM", std::ios::binary);
  const std::string text(std::istreambuf_iterator<char>(in), {});
  ASSERT_EQ(test::loadModel(ws, text).status, TmatrixReadStatus::kOk);
  const FitModel& m = fitModel;
  EXPECT_EQ(m.lineCount, 6);
  EXPECT_EQ(m.hasBaseLine, 1);
  EXPECT_EQ(m.ampParamCount, 1);
  EXPECT_EQ(m.posParamCount, 3);
  EXPECT_EQ(m.widthParamCount, 1);
  const float amplitude[] = {3, 2, 1, 1, 2, 3};
  const float quadrupole[] = {1, -1, -1, -1, -1, 1};
  for (int i = 1; i <= 6; ++i) {
    EXPECT_EQ(m.amplitudeMatrix[FitModel::at(i, 1)], amplitude[i - 1]);
    EXPECT_EQ(m.positionMatrix[FitModel::at(i, 1)], 1.0f);
    // The site models' sextet: one set of line positions for both descriptions.
    EXPECT_NEAR(m.positionMatrix[FitModel::at(i, 2)] * 33.0, sites::kSextetMmPerSPerTesla[i - 1] * 33.0, 1e-5);
    EXPECT_EQ(m.positionMatrix[FitModel::at(i, 3)], quadrupole[i - 1]);
    EXPECT_EQ(m.widthMatrix[FitModel::at(i, 1)], 1.0f);
  }
}

}  // namespace
}  // namespace qfv
