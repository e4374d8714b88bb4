#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "dos/open_file.h"
#include "dialogs/working_forms.h"
#include "io/record_file.h"
#include "io/unit.h"
#include "platform/dos_drives.h"
#include "tests/support/temp_tree.h"

namespace qfv {
namespace {

struct DriveState {
  int current;
  std::vector<std::string> dirs;
  bool operator==(const DriveState&) const = default;
};

DriveState driveState() {
  DriveState s{dosDrives().currentDrive(), {}};
  for (int d = 0; d < DosDrives::kDriveCount; ++d) s.dirs.push_back(dosDrives().currentDirectory(d));
  return s;
}

class OpenInDirectoryTest : public ::testing::Test {
 protected:
  OpenInDirectoryTest() : tree({{'A', "adrive"}, {'D', "ddrive"}}) {
    // Each file holds its own place in the tree, so a read tells which file was opened.
    for (const char* f : {"X.ASC", "adrive/X.ASC", "ddrive/SAMP/X.ASC", "ddrive/SUB/X.ASC", "QFV/TM/X.ASC",
                          "Data/Mixed.Asc"})
      tree.writeFile(f, std::string(f) + "\r\n");
    tree.makeDir("ddrive/SUB");
    EXPECT_TRUE(dosDrives().changeDirectory("D:SUB"));  // D's own directory must survive
  }
  ~OpenInDirectoryTest() override { io::closeAll(); }
  test::TempTree tree;
};

TEST_F(OpenInDirectoryTest, ResolvesDirectoryAndNameAndLeavesTheDrivesAsTheyWere) {
  struct Case {
    const char* dir;
    const char* name;
    const char* status;
    const char* opened;  // file below the tree root, or nullptr: failure
  };
  const Case cases[] = {
      {"A:", "X.ASC", "OLD", "adrive/X.ASC"},
      {"C:\\QFV\\TM", "D:\\SAMP\\X.ASC", "OLD", "ddrive/SAMP/X.ASC"},  // the name's path and drive win
      {"", "X.ASC", "OLD", "X.ASC"},
      {"C:\\QFV\\TM", "X.ASC", "OLD", "QFV/TM/X.ASC"},
      {"D:", "X.ASC", "OLD", "ddrive/SUB/X.ASC"},                       // D's current directory
      {"", "D:X.ASC", "OLD", "ddrive/SUB/X.ASC"},
      {"A:", "C:X.ASC", "OLD", "X.ASC"},                                // the name's drive wins
      {"C:\\QFV\\TM", "\\X.ASC", "OLD", "X.ASC"},                       // the root kept
      {"", "QFV\\TM\\X.ASC", "OLD", "QFV/TM/X.ASC"},
      {"c:/qfv/tm", "x.asc", "OLD", "QFV/TM/X.ASC"},                    // slashes, any case
      {"C:\\DATA", "mixed.asc", "UNKNOWN", "Data/Mixed.Asc"},
      {"", "d:/samp/x.asc", "OLD", "ddrive/SAMP/X.ASC"},
      {"", "MISSING.ASC", "OLD", nullptr},
      {"C:\\NODIR", "X.ASC", "UNKNOWN", nullptr},
      {"", "NODIR\\X.ASC", "UNKNOWN", nullptr},
      {"", "X.ASC", "NEW", nullptr},                                    // exists already
      {"", "X.ASC", "SCRATCH", nullptr},
      {"", "QFV", "OLD", nullptr},                                      // a directory
      {"", "", "UNKNOWN", nullptr},
  };
  const DriveState before = driveState();
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.dir) + " | " + c.name + " | " + c.status);
    bool failed = false;
    openInDirectory(FileName(c.dir), FileName(c.name), failed, 7, "FORMATTED", c.status);
    EXPECT_EQ(driveState(), before);
    EXPECT_EQ(failed, c.opened == nullptr);
    EXPECT_EQ(io::isConnected(7), c.opened != nullptr);
    if (c.opened) {
      std::string line;
      EXPECT_TRUE(io::readRecord(7, line));
      EXPECT_EQ(line, c.opened);
    }
    io::close(7);
  }
  // A host directory in the directory field.
  bool failed = true;
  openInDirectory(FileName(tree.path("data")), FileName("MIXED.ASC"), failed, 7, "FORMATTED", "OLD");
  ASSERT_FALSE(failed);
  std::string line;
  EXPECT_TRUE(io::readRecord(7, line));
  EXPECT_EQ(line, "Data/Mixed.Asc");
}

TEST_F(OpenInDirectoryTest, NewFilesKeepTheirCaseAndAreWrittenAtClose) {
  struct Case {
    const char* dir;
    const char* name;
    const char* status;
    const char* written;
  };
  const Case cases[] = {
      {"C:\\QFV\\TM", "New.Tmx", "NEW", "QFV/TM/New.Tmx"},
      {"", "ddrive/sub/Report.REP", "UNKNOWN", "ddrive/SUB/Report.REP"},  // a path in the name
      {"D:\\samp", "x.asc", "UNKNOWN", "ddrive/SAMP/X.ASC"},              // replaces the old content
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    bool failed = true;
    openInDirectory(FileName(c.dir), FileName(c.name), failed, 3, "FORMATTED", c.status);
    ASSERT_FALSE(failed);
    EXPECT_TRUE(io::writeRecord(3, " written"));
    EXPECT_TRUE(io::close(3));
    EXPECT_EQ(tree.readFile(c.written), " written\r\n");
  }
}

TEST_F(OpenInDirectoryTest, UnformattedFilesGetARecordUnit) {
  bool failed = true;
  openInDirectory(FileName("C:\\QFV"), FileName("State.Dat"), failed, 3, "UNFORMATTED", "NEW");
  ASSERT_FALSE(failed);
  io::Record r;
  io::putInt32(r, 4711);
  EXPECT_TRUE(io::unit(3)->writeBinaryRecord(r));
  EXPECT_TRUE(io::close(3));
  openInDirectory(FileName("C:\\QFV"), FileName("STATE.DAT"), failed, 3, "UNFORMATTED", "OLD");
  ASSERT_FALSE(failed);
  io::Record back;
  ASSERT_TRUE(io::unit(3)->readBinaryRecord(back));
  EXPECT_EQ(back, r);
}

}  // namespace
}  // namespace qfv
