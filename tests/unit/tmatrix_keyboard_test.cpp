// The keyboard model entry as an operation: typed answers into a session's model, without the console.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "fit/tmatrix_keyboard.h"
#include "dialogs/working_forms.h"
#include "fit/tmatrix_reader.h"
#include "tests/support/file_size_limit.h"
#include "tests/support/session.h"
#include "tests/unit/tmatrix_fixture.h"

namespace qfv {
namespace {

using test::dosLines;
using Status = TmatrixKeyboardStatus;

// Two lines with every kind of parameter, as a file and as the answers typed for it.
const std::string kFile = dosLines({"2", "1", "1", "1", "1", "1", "1", "Two lines", "Curv", "0.5", "Slope", "2.0",
                                    "Base", "1.0", "Isomer shift", "3", "4", "Pos", "1.0", "-1.0", "Width", "0.25",
                                    "0.25", "ETM"});

// Typed counterpart of kFile, in the same order: v holds the line count, the curvature, slope and
// base line flags, then the amplitude, position and width counts. A column parameter needs one
// value per line, hence the pairs.
TmatrixKeyboardRequest twoLines() {
  TmatrixKeyboardRequest r;
  r.header.v = {2, 1, 1, 1, 1, 1, 1};
  r.title = "Two lines";
  r.parameters = {{"Curv", {0.5f}},         {"Slope", {2.0f}},     {"Base", {1.0f}},
                  {"Isomer shift", {3, 4}}, {"Pos", {1.0f, -1.0f}}, {"Width", {0.25f, 0.25f}}};
  r.chosenPath = "C:\\TM\\LAST.TM";
  return r;
}

std::string records(const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& l : lines) text += l + "\r\n";
  return text;
}

class TmatrixKeyboardTest : public ::testing::Test {
 protected:
  TmatrixKeyboardTest() {
    // own is a separate copy of the working session and only it gets this calibration, so the
    // tests can tell which session the entry reads and writes.
    own = workingSession;
    own.calibration.calFactor = 0.5f;
    own.calibration.calCentre = 100.0f;
  }
  // The model and copy records a file of the same text gives with own's calibration.
  FitModel reference(std::vector<std::string>& copy) {
    FitModel m;
    int32_t freeCount = 0;
    BufferLines in(kFile);
    // The scale repeats own's factor and centre, and the two have to change together. With 0.5 a
    // position of 1.0 is stored as 2.0 channels.
    copy = readTmatrixText(in, m, freeCount, {0.5f, 100.0f, false}).copy;
    return m;
  }
  test::Workspace ws;
  test::Session s;
  Session own;
};

TEST_F(TmatrixKeyboardTest, AnswersGiveTheModelAndCopyOfTheSameFileAndListIt) {
  std::vector<std::string> copy;
  const FitModel expected = reference(copy);
  ws.write("%@%.TMX", "stale");
  const TmatrixKeyboardOutcome o = enterTmatrixFromKeyboard(own, twoLines());
  EXPECT_EQ(o.status, Status::kEntered);
  EXPECT_FALSE(o.failed);
  test::expectSameModel(own.fitModel, expected);
  EXPECT_EQ(own.fitResult.freeCount, 6);
  EXPECT_TRUE(own.flags.hasTmatrix);
  EXPECT_EQ(own.profile.tmatrixFileName.trimmed(), "LAST.TM");
  EXPECT_EQ(ws.read("%@%.TMX"), records(copy));
  // A blank record, the title and six names make eight. Names begin at index 2, so index 5 is
  // paramNames[3].
  ASSERT_EQ(o.messages.size(), 8u);
  EXPECT_EQ(o.messages[0], " ");
  EXPECT_EQ(o.messages[1], " " + own.fitModel.tmatrixTitle.str());
  EXPECT_EQ(o.messages[5], "  " + own.fitModel.paramNames[3].str());
  // The working session is not the one entered.
  EXPECT_FALSE(flags.hasTmatrix);
}

TEST_F(TmatrixKeyboardTest, SlotsFollowTheHeaderInTheOrderAsked) {
  TmatrixHeader h;
  // No curvature and no position parameter, so neither gets a slot. A background takes one value,
  // a column one for each of the three lines, and ordinals count from 1 within a column kind.
  h.v = {3, 0, 1, 1, 2, 0, 1};
  const std::vector<TmatrixSlot> slots = tmatrixSlots(h);
  ASSERT_EQ(slots.size(), 5u);
  const CoefKind kinds[] = {CoefKind::kSlope, CoefKind::kBaseLine, CoefKind::kAmplitude, CoefKind::kAmplitude,
                            CoefKind::kWidth};
  const int ordinals[] = {0, 0, 1, 2, 1};
  const int values[] = {1, 1, 3, 3, 3};
  for (size_t k = 0; k < slots.size(); ++k) {
    EXPECT_EQ(slots[k].kind, kinds[k]) << k;
    EXPECT_EQ(slots[k].ordinal, ordinals[k]) << k;
    EXPECT_EQ(slots[k].values, values[k]) << k;
  }
}

// Each case spoils one item of a complete request. The header enters the model once it is in range
// and freeCount is set after the backgrounds, so only later stops show 6. failed is true for a
// short column or an oversized value, and false when the input merely ended between items.
TEST_F(TmatrixKeyboardTest, FailuresReportKeepTheFlagOffAndCopyWhatWasGiven) {
  struct Case {
    const char* what;
    void (*change)(TmatrixKeyboardRequest&);
    Status status;
    const char* message;
    bool failed;
    bool headerStored;
    size_t copyRecords;  // header items, title, names and coefficients as far as given
    int32_t freeCount;   // -1: left as it was
  };
  // Two backgrounds give 7 + 1 + 2 + 2 = 12 records; the third and the first column add 2 + 3 for
  // 17. The short column adds its name alone, 18, although one of its values was given. 1.0e12
  // needs 22 characters where the copy has 18, so the copy stops after the name, at 9.
  const Case cases[] = {
      {"header out of range", [](TmatrixKeyboardRequest& r) { r.header.v[0] = 0; }, Status::kBadInput,
       "  BAD INPUT", false, false, 7, -1},
      {"input ended before the title", [](TmatrixKeyboardRequest& r) { r.title.reset(); }, Status::kFormatError,
       "  T-matrix format error", false, true, 7, -1},
      {"input ended in the backgrounds", [](TmatrixKeyboardRequest& r) { r.parameters.resize(2); },
       Status::kFormatError, "  T-matrix format error", false, true, 12, -1},
      {"input ended in the columns", [](TmatrixKeyboardRequest& r) { r.parameters.resize(4); },
       Status::kFormatError, "  T-matrix format error", false, true, 17, 6},
      {"a column short of a line", [](TmatrixKeyboardRequest& r) { r.parameters[4].values.pop_back(); },
       Status::kFormatError, "  T-matrix format error", true, true, 18, 6},
      {"a value the copy cannot hold", [](TmatrixKeyboardRequest& r) { r.parameters[0].values[0] = 1.0e12f; },
       Status::kFormatError, "  T-matrix format error", true, true, 9, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Marks what the entry leaves untouched: a model without lines, freeCount 77 and KEPT.TM.
    // hasTmatrix starts on, so the entry itself has to clear it.
    own.fitModel = FitModel{};
    own.fitResult.freeCount = 77;
    own.flags.hasTmatrix = true;
    own.profile.tmatrixFileName = "KEPT.TM";
    TmatrixKeyboardRequest r = twoLines();
    c.change(r);
    const TmatrixKeyboardOutcome o = enterTmatrixFromKeyboard(own, r);
    EXPECT_EQ(o.status, c.status);
    EXPECT_EQ(o.failed, c.failed);
    EXPECT_EQ(o.messages, std::vector<std::string>{c.message});
    EXPECT_FALSE(own.flags.hasTmatrix);
    EXPECT_EQ(own.profile.tmatrixFileName.trimmed(), "KEPT.TM");
    EXPECT_EQ(own.fitModel.lineCount, c.headerStored ? 2 : 0);
    EXPECT_EQ(own.fitResult.freeCount, c.freeCount < 0 ? 77 : c.freeCount);
    const std::string copy = ws.read("%@%.TMX");
    EXPECT_EQ(static_cast<size_t>(std::count(copy.begin(), copy.end(), '\n')), c.copyRecords) << copy;
  }
}

TEST_F(TmatrixKeyboardTest, CopyThatCannotBeWrittenLeavesTheModelUnusable) {
  TmatrixKeyboardOutcome o;
  {
    // The limit ends with this block, before the checks run.
    test::FileSizeLimit diskFull(16);
    o = enterTmatrixFromKeyboard(own, twoLines());
  }
  EXPECT_EQ(o.status, Status::kCopyFailed);
  EXPECT_EQ(o.messages, std::vector<std::string>{"  Failed to write %@%.TMX"});
  EXPECT_FALSE(own.flags.hasTmatrix);
}

}  // namespace
}  // namespace qfv
