#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "core/state.h"
#include "core/status_file.h"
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
      {"channelCount 5000", 0, 12, 5000},    {"channelCount 0", 0, 12, 0},
      {"channelCount -1", 0, 12, -1},        {"freeCount 124", 0, 0, 124},
      {"fitFirst 1025", 0, 4, 1025},         {"fitLast -3", 0, 8, -3},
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
