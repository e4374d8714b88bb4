// The status save and restore as operations on sessions of their own, without the console:
// one session's state carried to another through COMMON.DAT, and every failure outcome.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "state/state.h"
#include "dialogs/working_forms.h"
#include "program/status_file.h"
#include "tests/support/file_size_limit.h"
#include "tests/support/session.h"
#include "tests/support/workspace.h"

namespace qfv {
namespace {

std::unique_ptr<Session> freshSession() {
  auto s = std::make_unique<Session>();
  initSession(*s);
  return s;
}

// A session whose every record differs from a fresh one's.
std::unique_ptr<Session> filledSession() {
  auto s = freshSession();
  s->fitResult.freeCount = 5;
  s->spectrum.channelCount = 333;
  s->spectrum.fitFirst = 7;
  s->spectrum.fitLast = 300;
  s->profile.iacs[18] = 1;
  s->spectrum.counts[10] = 42.5f;
  s->fitModel.lineCount = 6;
  s->fitResult.state.iterationCount = 9;
  s->flags.hasSpectrum = true;
  s->fitResult.paramIndex[0] = 77;
  s->spectrum.fileName = "C:\\DATA\\FOIL.ASC";
  s->plotState.frameRight = 600;
  s->fitResult.fixedCount = 2;
  return s;
}

class StatusOperations : public ::testing::Test {
 protected:
  test::Workspace ws;
  test::Session pc;  // no key is typed: an operation never waits
};

TEST_F(StatusOperations, ASavedSessionIsRestoredIntoAnotherWhole) {
  auto saved = filledSession();
  const StatusSaveOutcome out = saveStatus(*saved);
  ASSERT_EQ(out.status, StatusSaveOutcome::Status::kSaved);
  EXPECT_TRUE(out.messages.empty());
  EXPECT_EQ(ws.read("COMMON.DAT").size(), 62636u);

  auto other = freshSession();
  ASSERT_NE(statusRecords(*other), statusRecords(*saved));
  const StatusRestoreOutcome in = restoreStatus(*other);
  EXPECT_EQ(in.status, StatusRestoreOutcome::Status::kRestored);
  EXPECT_EQ(in.recordsRestored, kStatusRecordCount);
  EXPECT_TRUE(in.messages.empty());
  EXPECT_FALSE(in.statisticsStale);  // no fit was done
  for (int i = 0; i < kStatusRecordCount; ++i)
    EXPECT_EQ(statusRecords(*other)[static_cast<size_t>(i)], statusRecords(*saved)[static_cast<size_t>(i)]) << i;
  // Option 18 came back with the file, and FIT F2 follows it.
  EXPECT_EQ(other->menuTexts.items[kFitMenu][1], makeMenuText("F2: T-MX from KEYBOARD", 23));
  // The interactive program's session took no part.
  EXPECT_EQ(workingSession.spectrum.channelCount, 512);
  EXPECT_FALSE(workingSession.flags.hasSpectrum);
}

TEST_F(StatusOperations, RestoreFailuresSayWhatCameBack) {
  auto saved = filledSession();
  const std::string file = io::encodeRecords(statusRecords(*saved));
  // Cut after record 5 (each record framed: a length byte either side of each 128-byte block).
  size_t cut = 1;
  for (size_t i = 0; i < 5; ++i) cut += kStatusRecordSizes[i] + 2 * ((kStatusRecordSizes[i] + 127) / 128);
  struct Case {
    const char* what;
    std::string bytes;  // "<none>": no file
    StatusRestoreOutcome::Status status;
    int restored;
    const char* message;
  };
  const Case cases[] = {
      {"no file", "<none>", StatusRestoreOutcome::Status::kNotFound, 0, " COMMON.DAT NOT FOUND"},
      {"cut after record 5", file.substr(0, cut), StatusRestoreOutcome::Status::kInputError, 5, " INPUT ERROR"},
      {"no file mark", "x" + file.substr(1), StatusRestoreOutcome::Status::kInputError, 0, " INPUT ERROR"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::filesystem::remove(ws.path("COMMON.DAT"));
    if (c.bytes != "<none>") ws.write("COMMON.DAT", c.bytes);
    auto s = freshSession();
    const std::vector<io::Record> before = statusRecords(*s);
    const StatusRestoreOutcome out = restoreStatus(*s);
    EXPECT_EQ(out.status, c.status);
    EXPECT_EQ(out.recordsRestored, c.restored);
    EXPECT_EQ(out.messages, std::vector<std::string>{c.message});
    EXPECT_FALSE(out.statisticsStale);
    const std::vector<io::Record> after = statusRecords(*s);
    const std::vector<io::Record> wanted = statusRecords(*saved);
    for (int i = 0; i < kStatusRecordCount; ++i)
      EXPECT_EQ(after[size_t(i)], i < c.restored ? wanted[size_t(i)] : before[size_t(i)]) << "record " << i + 1;
  }
}

TEST_F(StatusOperations, ADoneFitThatIsNotTheOneInMemoryNeedsItsStatisticsAgain) {
  struct Case {
    const char* what;
    bool fitDone;
    bool sameInMemory;
    bool stale;
  };
  const Case cases[] = {
      {"another done fit", true, false, true},
      {"the same done fit", true, true, false},
      {"no fit done", false, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto saved = filledSession();
    saved->flags.fitDone = c.fitDone;
    saved->flags.hasTmatrix = true;
    saved->flags.hasParameters = true;
    ASSERT_EQ(saveStatus(*saved).status, StatusSaveOutcome::Status::kSaved);
    auto s = freshSession();
    if (c.sameInMemory) {
      ASSERT_EQ(restoreStatusFromBytes(*s, ws.read("COMMON.DAT")), kStatusRecordCount);
    }
    EXPECT_EQ(restoreStatus(*s).statisticsStale, c.stale);
  }
}

TEST_F(StatusOperations, SaveFailuresKeepThePreviousFile) {
  auto s = filledSession();
  ws.write("COMMON.DAT", "previous status");
  {
    test::FileSizeLimit diskFull(4096);
    const StatusSaveOutcome out = saveStatus(*s);
    EXPECT_EQ(out.status, StatusSaveOutcome::Status::kWriteFailed);
    EXPECT_EQ(out.messages, std::vector<std::string>{" Failed to write COMMON.DAT"});
  }
  EXPECT_EQ(ws.read("COMMON.DAT"), "previous status");
  std::filesystem::remove(ws.path("COMMON.DAT"));
  std::filesystem::create_directories(ws.path("COMMON.DAT"));  // no file can be opened there
  const StatusSaveOutcome out = saveStatus(*s);
  EXPECT_EQ(out.status, StatusSaveOutcome::Status::kOpenFailed);
  EXPECT_EQ(out.messages, std::vector<std::string>{" Failed to open COMMON.DAT"});
  EXPECT_EQ(pc.keysLeft(), 0u);
}

}  // namespace
}  // namespace qfv
