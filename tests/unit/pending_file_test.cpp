#include "platform/pending_file.h"
#include "dialogs/working_forms.h"

#include <gtest/gtest.h>

#include <fstream>
#include <optional>
#include <string>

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
  setPendingFile(tmp.c_str());
  removePendingFile();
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
    removePendingFile();
    EXPECT_TRUE(exists(tmp));
  }
  EXPECT_EQ(ws.read("A.DAT"), "data");
}

}  // namespace
}  // namespace qfv
