#include <gtest/gtest.h>

#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "state/state.h"
#include "dialogs/working_forms.h"
#include "program/status_file.h"
#include "io/record_file.h"
#include "tests/support/session.h"

namespace qfv {
namespace {

void setWord(io::Record& r, size_t offset, int32_t v) { std::memcpy(r.data() + offset, &v, sizeof v); }

// A status file whose counts run past the fixed arrays, or whose prompts go to a unit that is
// not the console, is damaged: the restore stops at that record as at a broken block.
struct Damage {
  const char* what;
  int record;     // 0-based
  size_t offset;  // of the 32-bit word in the record
  int32_t value;
};

TEST(StatusLimits, RecordBeyondCapacityIsRefusedAndLeavesTheStateAlone) {
  const Damage cases[] = {
      {"channelCount 5000", 0, 12, 5000},    {"freeCount 124", 0, 0, 124},
      {"fitFirst 1025", 0, 4, 1025},         {"fitLast 1025", 0, 8, 1025},
      {"ampParamCount 41", 2, 36, 41},       {"posParamCount -1", 2, 40, -1},
      {"widthParamCount 99", 2, 44, 99},     {"lineCount 101", 2, 48, 101},
      {"inputUnit 7", 5, 0, 7},              {"outputUnit 3", 5, 4, 3},
      {"fixedCount 124", 7, 2532, 124},
  };
  for (const Damage& d : cases) {
    SCOPED_TRACE(d.what);
    test::Session s;
    spectrum.channelCount = 300;
    std::vector<io::Record> records = statusRecords();
    setWord(records[static_cast<size_t>(d.record)], d.offset, d.value);
    const std::string bytes = io::encodeRecords(records);
    initWorkingState();
    const std::vector<io::Record> before = statusRecords();
    EXPECT_EQ(restoreStatusFromBytes(bytes), d.record);
    // The records before the damaged one are restored (channelCount 300), the rest untouched.
    std::vector<io::Record> after = statusRecords();
    for (int r = d.record; r < kStatusRecordCount; ++r)
      EXPECT_TRUE(after[static_cast<size_t>(r)] == before[static_cast<size_t>(r)]) << "record " << r + 1;
    EXPECT_EQ(spectrum.channelCount, d.record == 0 ? 512 : 300);
    EXPECT_EQ(consoleUnits.inputUnit, 0);
    EXPECT_EQ(consoleUnits.outputUnit, 0);
  }
}

// States the program makes itself (a cut to 15 channels, a reception that brought no channel)
// are taken, with the channel count and the fit bounds brought inside the spectrum.
TEST(StatusLimits, ChannelsAndFitBoundsBelowTheCapacityAreBroughtIntoRange) {
  struct Case {
    const char* what;
    int32_t channels, first, last;
    int32_t wantChannels, wantFirst, wantLast;
  };
  const Case cases[] = {
      {"cut to 15 channels", 15, -6, 9, 15, 1, 9},
      {"no channel received", 0, 6, -5, 1, 1, 1},
      {"negative count", -7, 0, 0, 1, 1, 1},
      {"bounds beyond the spectrum", 300, 400, 1000, 300, 1, 300},
      {"right bound below the left", 300, 200, 100, 300, 1, 100},
      {"extreme bounds", 512, INT32_MIN, INT32_MIN, 512, 1, 512},
      {"valid bounds stay", 512, 6, 507, 512, 6, 507},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    test::Session s;
    std::vector<io::Record> records = statusRecords();
    setWord(records[0], 12, c.channels);
    setWord(records[0], 4, c.first);
    setWord(records[0], 8, c.last);
    initWorkingState();
    EXPECT_EQ(restoreStatusFromBytes(io::encodeRecords(records)), kStatusRecordCount);
    EXPECT_EQ(spectrum.channelCount, c.wantChannels);
    EXPECT_EQ(spectrum.fitFirst, c.wantFirst);
    EXPECT_EQ(spectrum.fitLast, c.wantLast);
  }
}

// The plot geometry of a damaged file is held on the adapter's screen (option 19 restored
// with the file), the window's channels within the capacity and the count range finite.
TEST(StatusLimits, PlotFieldsAreBroughtOntoTheScreen) {
  const float inf = std::numeric_limits<float>::infinity();
  for (int adapter : {0, 3}) {
    SCOPED_TRACE(adapter);
    test::Session s;
    profile.option(19) = adapter;
    std::vector<io::Record> records = statusRecords();
    for (size_t o = 12; o <= 56; o += 4) setWord(records[7], o, o % 8 == 0 ? INT32_MIN : INT32_MAX);
    std::memcpy(records[7].data() + 60, &inf, 4);
    const float nan = std::numeric_limits<float>::quiet_NaN();
    std::memcpy(records[7].data() + 64, &nan, 4);
    initWorkingState();
    EXPECT_EQ(restoreStatusFromBytes(io::encodeRecords(records)), kStatusRecordCount);
    const PlotState& p = plotState;
    const int32_t right = adapter == 3 ? 719 : 639;
    const int32_t bottom = adapter == 3 ? 347 : 199;
    // Words alternate INT32_MAX, INT32_MIN from frameLeft on: each goes to its nearer edge.
    EXPECT_EQ((std::vector<int32_t>{p.frameLeft, p.frameRight, p.frameTop, p.frameBottom}),
              (std::vector<int32_t>{right, 0, bottom, 0}));
    EXPECT_EQ((std::vector<int32_t>{p.innerLeft, p.innerRight, p.innerTop, p.innerBottom}),
              (std::vector<int32_t>{right, 0, bottom, 0}));
    EXPECT_EQ(p.countExponent, 38);
    EXPECT_EQ(p.autoScale, INT32_MIN);  // a switch, compared with 1 only
    EXPECT_EQ(p.firstChannel, kMaxChannels);
    EXPECT_EQ(p.lastChannel, 0);
    EXPECT_EQ(p.countMin, 0.0f);
    EXPECT_EQ(p.countMax, 0.0f);
  }
}

TEST(StatusLimits, CountsAtTheirCapacityAreTaken) {
  test::Session s;
  spectrum.channelCount = kMaxChannels;
  spectrum.fitFirst = 1;
  spectrum.fitLast = kMaxChannels;
  fitResult.freeCount = 100;
  fitResult.fixedCount = 23;
  fitModel.lineCount = kMaxLines;
  fitModel.ampParamCount = fitModel.posParamCount = fitModel.widthParamCount = kMaxPerKind;
  const std::string bytes = io::encodeRecords(statusRecords());
  const std::vector<io::Record> saved = statusRecords();
  initWorkingState();
  EXPECT_EQ(restoreStatusFromBytes(bytes), kStatusRecordCount);
  EXPECT_TRUE(statusRecords() == saved);
}

}  // namespace
}  // namespace qfv
