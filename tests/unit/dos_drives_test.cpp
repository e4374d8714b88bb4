#include <gtest/gtest.h>

#include <cstring>

#include "console/bios.h"
#include "dialogs/working_forms.h"
#include "platform/dos_drives.h"
#include "tests/support/temp_tree.h"

namespace qfv {
namespace {

class DosDrivesTest : public ::testing::Test {
 protected:
  DosDrivesTest() : tree({{'D', "ddrive"}}) {
    tree.writeFile("Data/Run1.ASC", "r");
    tree.writeFile("ddrive/SAMP/X.ASC", "x");
    tree.writeFile("Mix/X.ASC", "upper");
    tree.writeFile("Mix/x.asc", "lower");
  }
  test::TempTree tree;
};

TEST_F(DosDrivesTest, ResolvesNamesWhateverTheirCase) {
  struct Case {
    const char* name;
    const char* expected;  // below the tree root; "@" alone: not resolvable
    bool exists;
  };
  const Case cases[] = {
      {"C:\\DATA\\RUN1.ASC", "Data/Run1.ASC", true},
      {"c:/data/run1.asc", "Data/Run1.ASC", true},          // slash, lower-case drive
      {"DATA\\New.Asc", "Data/New.Asc", false},             // a new file keeps its case
      {"D:\\SAMP\\X.ASC", "ddrive/SAMP/X.ASC", true},
      {"d:samp\\x.asc", "ddrive/SAMP/X.ASC", true},
      {"\\DATA\\..\\DATA\\.\\RUN1.ASC", "Data/Run1.ASC", true},
      {"..\\..\\DATA\\RUN1.ASC", "Data/Run1.ASC", true},    // ".." stops at the root
      {"NOPE\\RUN1.ASC", "NOPE/RUN1.ASC", false},
      {"MIX\\x.asc", "Mix/x.asc", true},                    // the exact name wins
      {"MIX\\X.Asc", "Mix/X.ASC", true},                    // else the first in name order
      {"DATA\\RUN1.ASC   ", "Data/Run1.ASC", true},         // trailing blanks are no part of a name
      {"", "@", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::optional<std::string> any = dosDrives().resolve(c.name);
    std::optional<std::string> existing = dosDrives().resolve(c.name, true);
    if (std::string(c.expected) == "@") {
      EXPECT_FALSE(any.has_value());
      continue;
    }
    ASSERT_TRUE(any.has_value());
    EXPECT_EQ(*any, tree.path(c.expected));
    EXPECT_EQ(existing.has_value(), c.exists);
  }
  // A name starting with "/" is a host path.
  EXPECT_EQ(dosDrives().resolve(tree.path("data/run1.asc"), true), tree.path("Data/Run1.ASC"));
}

TEST_F(DosDrivesTest, EachDriveKeepsItsOwnCurrentDirectory) {
  DosDrives& d = dosDrives();
  EXPECT_EQ(d.currentDrive(), 2);
  EXPECT_EQ(d.driveRoot(0), tree.root());  // no setting: the start directory
  EXPECT_EQ(d.driveRoot(3), tree.path("ddrive"));
  ASSERT_TRUE(d.changeDirectory("data"));
  EXPECT_EQ(d.currentDirectory(), "Data");
  EXPECT_EQ(d.resolve("RUN1.ASC", true), tree.path("Data/Run1.ASC"));
  ASSERT_TRUE(d.changeDirectory("D:SAMP"));  // another drive's directory, current drive stays C
  EXPECT_EQ(d.currentDrive(), 2);
  EXPECT_EQ(d.currentDirectory(3), "SAMP");
  EXPECT_EQ(d.resolve("D:X.ASC", true), tree.path("ddrive/SAMP/X.ASC"));
  EXPECT_EQ(d.currentDirectory(), "Data");
  // Refused changes leave the directory as it was.
  for (const char* bad : {"NOPE", "RUN1.ASC", "C:", "\\DATA\\RUN1.ASC\\"}) {
    SCOPED_TRACE(bad);
    EXPECT_FALSE(d.changeDirectory(bad));
    EXPECT_EQ(d.currentDirectory(), "Data");
  }
  ASSERT_TRUE(d.changeDirectory(".."));
  EXPECT_EQ(d.currentDirectory(), "");
  ASSERT_TRUE(d.changeDirectory(tree.path("Mix")));  // a host directory
  EXPECT_EQ(d.resolve("x.asc", true), tree.path("Mix/x.asc"));
  EXPECT_FALSE(d.selectDrive(26));
  EXPECT_EQ(d.currentDrive(), 2);
}

TEST_F(DosDrivesTest, DosServicesTakeTheGivenLengthAndReportDrives) {
  const char name[] = "DATA\\RUN1.ASCxyz";
  EXPECT_TRUE(fileExists(13, name));
  EXPECT_FALSE(fileExists(16, name));
  EXPECT_TRUE(fileExists(4, name));  // a directory has attributes too
  EXPECT_FALSE(fileExists(0, name));
  EXPECT_TRUE(changeDirectory(4, "DATAxx"));
  char cwd[64];
  std::memset(cwd, 'z', sizeof cwd);
  getCurrentDirectory(cwd);
  EXPECT_STREQ(cwd, "Data");
  int32_t drive = 3;
  selectDrive(drive);
  EXPECT_EQ(drive, 26);  // the number of logical drives
  getCurrentDrive(drive);
  EXPECT_EQ(drive, 3);
  getCurrentDirectory(cwd);
  EXPECT_STREQ(cwd, "");
  drive = 40;
  selectDrive(drive);
  getCurrentDrive(drive);
  EXPECT_EQ(drive, 3);
}

}  // namespace
}  // namespace qfv
