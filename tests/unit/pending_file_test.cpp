#include "platform/pending_file.h"
#include "dialogs/working_forms.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "io/replacing_file.h"
#include "io/unit.h"
#include "tests/support/file_size_limit.h"
#include "tests/support/workspace.h"

namespace qfv {
namespace {

bool exists(const std::string& path) { return std::ifstream(path).good(); }

TEST(PendingFile, RemovedOnceWhileRememberedAndForgottenAfterASave) {
  test::Workspace ws;
  const std::string tmp = ws.path(".A.DAT.qfvtmp");
  ws.write(".A.DAT.qfvtmp", "half");
  rememberPendingFile(tmp.c_str());
  removePendingFiles();
  EXPECT_FALSE(exists(tmp));

  // A finished save, good or failed, leaves nothing for the signal handler to remove: a file
  // that later takes the temporary name stays.
  for (bool diskFull : {false, true}) {
    SCOPED_TRACE(diskFull ? "failed save" : "good save");
    {
      std::optional<test::FileSizeLimit> limit;
      if (diskFull) limit.emplace(2);
      EXPECT_EQ(io::replaceFileAtomically(ws.path("A.DAT"), diskFull ? "other" : "data"), !diskFull);
    }
    ws.write(".A.DAT.qfvtmp", "someone else's");
    removePendingFiles();
    EXPECT_TRUE(exists(tmp));
  }
  EXPECT_EQ(ws.read("A.DAT"), "data");
}

// Files written at once by several threads are all removed, and one finished meanwhile does
// not take another's place.
TEST(PendingFile, EverySaveUnderWayIsRemoved) {
  test::Workspace ws;
  constexpr int kWriters = 12;
  std::vector<io::ReplacingFile> files(kWriters);
  std::vector<std::thread> threads;
  for (int i = 0; i < kWriters; ++i)
    threads.emplace_back([&, i] { ASSERT_TRUE(files[i].open(ws.path("F" + std::to_string(i) + ".CSV"))); });
  for (std::thread& t : threads) t.join();
  files[3].write("done");
  ASSERT_TRUE(files[3].commit());

  removePendingFiles();
  for (int i = 0; i < kWriters; ++i) {
    if (i == 3) continue;
    files[i].write("late");
    EXPECT_FALSE(files[i].commit()) << i;  // its temporary is gone
  }
  EXPECT_EQ(ws.read("F3.CSV"), "done");
  // The one finished file is all the folder holds: no temporary stayed behind.
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(ws.path("")))
    names.push_back(entry.path().filename().string());
  EXPECT_EQ(names, std::vector<std::string>{"F3.CSV"});
}

}  // namespace
}  // namespace qfv
