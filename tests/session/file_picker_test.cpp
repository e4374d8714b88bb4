/*
 * Drives the DOS-style file picker with scripted keys over a temporary directory tree and checks
 * what it returns and what it draws. Two helpers carry nearly all tests: pick runs a key script to
 * the end and reports status, path and whether the screen came back, while screenAt lets the keys
 * run out and takes the picker's screen from the exception thrown. Both also check that no buffer
 * slot stays in use. The drive table, the buffer allocator, the emulated screen and the drive
 * variables are global to the process, so the fixture sets them before each test and puts them
 * back afterwards. A test that changes a drive variable resets the drive table again before using
 * the picker.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <vector>

#include "console/file_picker.h"
#include "dialogs/working_forms.h"
#include "console/buf_array.h"
#include "platform/dos_drives.h"
#include "tests/support/session.h"

namespace qfv {
namespace {

namespace fs = std::filesystem;

// Drives C: and A: on a temporary tree; every test starts with a free allocator.
class PickerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp writes the chosen name over the six X's, so the pattern must be a writable array and
    // not a pointer to a literal.
    char pattern[] = "/tmp/qfv-picker-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    root_ = pattern;
    fs::create_directories(root_ + "/a");
    fs::create_directories(root_ + "/DATA/sub");
    setenv("QFV_DRIVE_C", root_.c_str(), 1);
    setenv("QFV_DRIVE_A", (root_ + "/a").c_str(), 1);
    dosDrives().reset(root_);
    resetBufArray();
    // The fixture sizes are 10, 3 and 1 bytes so that the totals line of the listing can tell
    // matching files from the rest. The fixed time is given in local time because the listing is
    // expected to show 09:26 whatever the time zone.
    file("DATA/A.ASC", std::string(10, 'x'), localTime(2023, 3, 14, 9, 26));
    file("DATA/b.asc", "abc");
    file("DATA/c.unf", "u");
    file("DATA/.hidden.asc", "h");
    file("DATA/sub/x.asc", "x");
  }
  void TearDown() override {
    resetBufArray();
    unsetenv("QFV_DRIVE_C");
    unsetenv("QFV_DRIVE_A");
    unsetenv("QFV_DRIVE_E");
    // The error_code overloads keep a failed clean-up from throwing out of TearDown.
    std::error_code ec;
    fs::permissions(root_, fs::perms::all, ec);
    fs::remove_all(root_, ec);
    dosDrives().reset(fs::current_path().string());
  }

  // Takes an ordinary year and month and shifts them to what std::tm counts, years from 1900 and
  // months from 0: 2023, 3 becomes 123, 2. A tm_isdst of -1 leaves it to mktime to find out
  // whether daylight saving applies on that date.
  static std::time_t localTime(int y, int mo, int d, int h, int mi) {
    std::tm tm{};
    tm.tm_year = y - 1900;
    tm.tm_mon = mo - 1;
    tm.tm_mday = d;
    tm.tm_hour = h;
    tm.tm_min = mi;
    tm.tm_isdst = -1;
    return std::mktime(&tm);
  }
  // Writes the file below root_, whose folder must already exist. An mtime of 0 means the file
  // keeps the time it was written; otherwise the access and modification times are both set to it.
  void file(const std::string& name, const std::string& content, std::time_t mtime = 0) const {
    std::ofstream(root_ + "/" + name, std::ios::binary) << content;
    if (mtime != 0) {
      timespec ts[2] = {{mtime, 0}, {mtime, 0}};
      utimensat(AT_FDCWD, (root_ + "/" + name).c_str(), ts, 0);
    }
  }

  // The starting values are ones a test can recognise: if path still reads "untouched" after the
  // call, the picker did not assign it, which the unusable-drive test relies on.
  struct Result {
    int16_t status = -1;
    std::string path = "untouched";
    bool screenRestored = false;
    std::string screenAfter;
  };
  // Runs the picker over a screen full of text and checks that the screen comes back.
  static Result pick(const std::string& mask, const std::string& keys) {
    test::Session s(keys);
    TextScreen& scr = pc().screen;
    for (int r = 0; r < TextScreen::kRows; ++r)
      for (int c = 0; c < TextScreen::kColumns; ++c)
        scr.writeCell(c, r, static_cast<uint8_t>('A' + (r + c) % 26), static_cast<uint8_t>(r * 7 + c));
    scr.setCursor(7, 9);
    scr.setCursorShape(-1);
    // A full copy, taken after the cursor is placed, since scr refers to the live screen that the
    // picker draws on.
    const TextScreen before = scr;
    Result res;
    pickFilePlain(mask, res.status, res.path);
    bool same = true;
    for (int r = 0; r < TextScreen::kRows; ++r)
      for (int c = 0; c < TextScreen::kColumns; ++c) same = same && scr.cell(c, r) == before.cell(c, r);
    res.screenRestored = same && scr.cursorColumn() == 7 && scr.cursorRow() == 9 && scr.cursorShape() == -1;
    res.screenAfter = s.screen();
    // A picker that returned too early would leave keys unread, so each script must be used up
    // exactly.
    EXPECT_EQ(s.keysLeft(), 0u) << mask << " " << keys;
    EXPECT_EQ(bufSlotsInUse(), 0);
    return res;
  }
  // The screen the picker shows when the keys have run out.
  static std::string screenAt(const std::string& mask, const std::string& keys) {
    test::Session s(keys);
    int16_t status = -1;
    std::string path;
    std::string shown;
    // The picker is meant not to return here: it asks for a key that the script no longer has, and
    // the exception's text carries the screen at that moment. The 8 skips the characters of
    // "screen:" and its newline.
    try {
      pickFilePlain(mask, status, path);
    } catch (const ScriptExhausted& e) {
      shown = e.what();
      shown = shown.substr(shown.find("screen:\n") + 8);
    }
    // An empty text means that the picker returned by itself instead of waiting for another key.
    EXPECT_FALSE(shown.empty()) << "the picker returned " << status;
    // The slots must be free even though the picker was left by an exception, not by a normal
    // return.
    EXPECT_EQ(bufSlotsInUse(), 0);
    return shown;
  }
  // Gives the zero-based row by counting the newlines before the first match, or -1 when the text
  // is not on the screen.
  static int rowOf(const std::string& screen, const std::string& text) {
    size_t at = screen.find(text);
    if (at == std::string::npos) return -1;
    return static_cast<int>(std::count(screen.begin(), screen.begin() + static_cast<long>(at), '\n'));
  }
  // Returns one row without its newline. The row must exist in the text, so callers pass a value
  // from rowOf that was found.
  static std::string line(const std::string& screen, int row) {
    size_t start = 0;
    for (int r = 0; r < row; ++r) start = screen.find('\n', start) + 1;
    return screen.substr(start, screen.find('\n', start) - start);
  }

  std::string root_;
};

TEST_F(PickerTest, ListsDirectoriesAndMatchingFilesWithDetails) {
  // Sorting by name fixes the order of the rows, which the checks below compare: the parent entry,
  // then the subdirectory, then the files.
  const std::string s = screenAt("C:\\DATA\\*.ASC", "<A-N>");
  const int parent = rowOf(s, " .. "), sub = rowOf(s, " sub "), a = rowOf(s, " A.ASC "), b = rowOf(s, " b.asc ");
  ASSERT_GE(parent, 0) << s;
  EXPECT_EQ(sub, parent + 1) << s;
  EXPECT_EQ(a, parent + 2) << s;
  EXPECT_EQ(b, parent + 3) << s;
  EXPECT_NE(line(s, sub).find("<DIR>"), std::string::npos);
  EXPECT_NE(line(s, parent).find("<DIR>"), std::string::npos);
  EXPECT_NE(line(s, a).find("10  Mar 14 2023  09:26"), std::string::npos) << line(s, a);
  EXPECT_EQ(s.find("c.unf"), std::string::npos);
  EXPECT_EQ(s.find("hidden"), std::string::npos);
  EXPECT_NE(s.find("C:\\DATA\\*.ASC"), std::string::npos);
  // The three files are A.ASC, b.asc and c.unf; the hidden file and the directories are not
  // counted. The bytes are those of the two matching files, 10 + 3 = 13.
  EXPECT_NE(s.find("Files: 3   Matching files: 2   Total bytes: 13"), std::string::npos) << s;
  EXPECT_NE(s.find("F1 Help"), std::string::npos);
  EXPECT_NE(s.find("Space Toggle"), std::string::npos);
}

TEST_F(PickerTest, ChoosesListedOrTypedNames) {
  fs::create_directories(root_ + "/DATA/sub/deep");
  struct Case {
    const char* keys;
    int status;
    const char* path;
  };
  const Case cases[] = {
      {"<A-N><DOWN><DOWN>\n", 0, "C:\\DATA\\A.ASC"},
      {"<A-N><END>\n", 0, "C:\\DATA\\b.asc"},
      {"<A-N><DOWN>\n<A-N><END>\n", 0, "C:\\DATA\\sub\\x.asc"},
      {"<A-N>\nZ.ASC\n", 0, "C:\\Z.ASC"},
      {"<A-B>Q.ASC\n", 0, "C:\\Q.ASC"},
      {"SP1.ASC\n", 0, "C:\\DATA\\SP1.ASC"},
      {"SX<BS>P1.ASC\n", 0, "C:\\DATA\\SP1.ASC"},
      {"D:\\X.ASC\n", 0, "D:\\X.ASC"},
      {"sub\\y.asc\n", 0, "sub\\y.asc"},
      {"*.UNF\n<END>\n", 0, "C:\\DATA\\c.unf"},
      {"C:\nN.ASC\n", 0, "C:\\N.ASC"},
      {"<A-C>sub\n<A-N><END>\n", 0, "C:\\DATA\\sub\\x.asc"},
      {"<A-C>sub\\deep\\\nK.ASC\n", 0, "C:\\DATA\\sub\\deep\\K.ASC"},
      {"<ESC>", 1, ""},
      {"S<ESC><ESC>", 1, ""},
  };
  for (const Case& c : cases) {
    Result r = pick("C:\\DATA\\*.ASC", c.keys);
    EXPECT_EQ(r.status, c.status) << c.keys;
    EXPECT_EQ(r.path, c.path) << c.keys;
    EXPECT_TRUE(r.screenRestored) << c.keys << "\n" << r.screenAfter;
  }
  // The name box takes 53 characters.
  Result r = pick("C:\\DATA\\*.ASC", std::string(60, 'N') + "\n");
  // Seven of the 60 typed characters are dropped, and Enter still accepts the shortened name.
  EXPECT_EQ(r.path, "C:\\DATA\\" + std::string(53, 'N'));
}

// Records whether the listing was shown reading and sorting.
class ProgressFrontEnd : public ScriptFrontEnd {
 public:
  using ScriptFrontEnd::ScriptFrontEnd;
  // Looks at the screen each time it is presented. The flags are only ever set, never cleared,
  // because both notices are gone again by the later screens.
  void present() override {
    const std::string s = pc().screen.text();
    reading = reading || s.find("Reading files") != std::string::npos;
    sorting = sorting || s.find("Sorting files") != std::string::npos;
  }
  bool reading = false, sorting = false;
};

TEST_F(PickerTest, ShowsReadingAndSorting) {
  test::Session s;
  ProgressFrontEnd progress(parseKeyScript("<ESC>"));
  // The picker is called directly here because pick would create a session with a front end of its
  // own. The keys come from progress, not from the session.
  pc().frontEnd = &progress;
  int16_t status = -1;
  std::string path;
  pickFilePlain("C:\\DATA\\*.ASC", status, path);
  EXPECT_EQ(status, 1);
  EXPECT_TRUE(progress.reading);
  EXPECT_TRUE(progress.sorting);
}

TEST_F(PickerTest, EmptyListingAsksForAName) {
  // A: is the empty folder a, and at the root of a drive there is no parent entry to show either.
  const std::string s = screenAt("A:\\*.ASC", "");
  EXPECT_NE(s.find("No files ... "), std::string::npos) << s;
  EXPECT_NE(s.find("  No files  - enter filename  "), std::string::npos) << s;
  struct Case {
    const char* keys;
    int status;
    const char* path;
  };
  // Leaving without a name gives 3 here, where leaving a listing with entries gives 1. A mask that
  // again matches nothing asks once more, so the second Enter in "*.UNF" ends it with 3. A mask
  // for a folder with files leads to a normal listing to choose from.
  const Case cases[] = {
      {"SP1.ASC\n", 0, "A:\\SP1.ASC"},
      {"\n", 3, ""},
      {"<ESC>", 3, ""},
      {"B:\n", 0, "B:"},
      {"*.UNF\n\n", 3, ""},
      {"C:\\DATA\\*.ASC\n<A-N><END>\n", 0, "C:\\DATA\\b.asc"},
  };
  for (const Case& c : cases) {
    Result r = pick("A:\\*.ASC", c.keys);
    EXPECT_EQ(r.status, c.status) << c.keys;
    EXPECT_EQ(r.path, c.path) << c.keys;
    EXPECT_TRUE(r.screenRestored) << c.keys;
  }
}

// The old work area of 25 000 bytes held about 780 entries and the picker did nothing past it.
TEST_F(PickerTest, FolderOfThousandsOfSpectraIsListedWhole) {
  fs::create_directories(root_ + "/BIG");
  char name[32];
  for (int i = 0; i < 3000; ++i) {
    std::snprintf(name, sizeof name, "BIG/S%04d.ASC", i);
    file(name, "");
  }
  file("BIG/ONE.UNF", "1");
  const std::string s = screenAt("C:\\BIG\\*.ASC", "");
  // ONE.UNF raises the file count to 3001 but does not match, so its single byte is left out of
  // the total, and the 3000 spectra are empty.
  EXPECT_NE(s.find("Files: 3001   Matching files: 3000   Total bytes: 0"), std::string::npos) << s;
  // Sorted by name the last one is there to choose, from the start or entered from above.
  Result r = pick("C:\\BIG\\*.ASC", "<A-N><END>\n");
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.path, "C:\\BIG\\S2999.ASC");
  EXPECT_TRUE(r.screenRestored);
  r = pick("C:\\*.ASC", "<A-C>BIG\\*.ASC\n<A-N><END>\n");
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.path, "C:\\BIG\\S2999.ASC");
}

TEST_F(PickerTest, WithoutRoomAsksOnTheConsole) {
  // No room for the work area, then room for it but not for the window's screen save.
  for (long limit : {24999L, 25000L + 9 + 100}) {
    struct Case {
      const char* keys;
      int status;
      const char* path;
    };
    // The console prompt returns the name as typed, without joining it to C:\DATA, and both an
    // empty line and escape give 1.
    for (const Case& c : {Case{"\n", 1, ""}, Case{"X.ASC\n", 0, "X.ASC"}, Case{"<ESC>", 1, ""}}) {
      resetBufArray();
      setBufHeapLimit(limit);
      Result r = pick("C:\\DATA\\*.ASC", c.keys);
      EXPECT_EQ(r.status, c.status) << limit << " " << c.keys;
      EXPECT_EQ(r.path, c.path) << limit << " " << c.keys;
      EXPECT_NE(r.screenAfter.find("No Room in Heap for the Directory routine"), std::string::npos);
      EXPECT_NE(r.screenAfter.find("Enter Filename : "), std::string::npos);
    }
  }
}

// TRANSFER F1 used to return without a word when the drive named a missing folder.
TEST_F(PickerTest, DriveThatCannotBeUsedSaysSoAndGivesNinetyNine) {
  // The drive table is reset after the variable is set, in the same order as in SetUp, so that E:
  // leads to a folder that does not exist.
  setenv("QFV_DRIVE_E", (root_ + "/missing").c_str(), 1);
  dosDrives().reset(root_);
  for (const char* mask : {"E:\\*.ASC", "1:*.*"}) {
    const std::string shown = screenAt(mask, "");
    EXPECT_NE(shown.find("Directory cannot be read"), std::string::npos) << shown;
    EXPECT_NE(shown.find(std::string(mask) + "  - no such drive or folder"), std::string::npos) << shown;
    // The blank answers the message. The picker then returns at once with 99 and leaves the
    // caller's path alone.
    Result r = pick(mask, " ");
    EXPECT_EQ(r.status, 99) << mask;
    EXPECT_EQ(r.path, "untouched") << mask;
    EXPECT_TRUE(r.screenRestored) << mask;
  }
}

TEST_F(PickerTest, EveryCallStartsFromTheDefaultView) {
  const std::string first = screenAt("C:\\DATA\\*.*", "");
  Result r = pick("C:\\DATA\\*.*", "<SPACE><A-Z><A-O><A-N><ESC>");
  EXPECT_EQ(r.status, 1);
  // Compares the whole screen text, so a view, box size or sort order carried over from the call
  // before would show up as a difference.
  EXPECT_EQ(screenAt("C:\\DATA\\*.*", ""), first);
}

TEST_F(PickerTest, HelpStatesTheCurrentSettings) {
  struct Case {
    const char* keys;
    const char* current;
  };
  // <A-O> and <A-Z> are toggles, so pressing either one twice brings back ascending order or the
  // small box. <A-D> returns from name order to the DOS order.
  const Case cases[] = {
      {"<F1>", " Current:  DOS in ASCENDING order (not zoomed) "},
      {"<A-N><A-O><A-Z><F1>", " Current:  NAME in DESCENDING order (Zoomed) "},
      {"<A-E><F1>", " Current:  EXT in ASCENDING order (not zoomed) "},
      {"<A-S><A-O><A-O><F1>", " Current:  SIZE in ASCENDING order (not zoomed) "},
      {"<A-T><A-Z><A-Z><F1>", " Current:  TIME in ASCENDING order (not zoomed) "},
      {"<A-N><A-D><F1>", " Current:  DOS in ASCENDING order (not zoomed) "},
  };
  for (const Case& c : cases) {
    const std::string s = screenAt("C:\\DATA\\*.*", c.keys);
    EXPECT_NE(s.find(c.current), std::string::npos) << c.keys << "\n" << s;
    for (const char* text : {"sort in native DOS order", "sort alphabetically by file Name",
                             "sort alphabetically by file Extension", "sort by file Size",
                             "sort by date/Time of file", "sort in ascending or descending Order",
                             "toggle long/short box size", "change to new drive/directory",
                             "backup to parent directory", " press any key ... "}) {
      EXPECT_NE(s.find(text), std::string::npos) << text;
    }
  }
  // Any key leaves the help page for the listing.
  EXPECT_EQ(pick("C:\\DATA\\*.ASC", "<F1>x<A-N><END>\n").path, "C:\\DATA\\b.asc");
}

TEST_F(PickerTest, SortKeysResortAtOnce) {
  fs::create_directories(root_ + "/SORT");
  // Sizes and dates are chosen so that sorting by size gives A, c, b and sorting by time gives c,
  // A, b, both different from the name order A, b, c. The extension order asc, DAT, txt holds only
  // when case is ignored, since capital D sorts before small a by character code.
  file("SORT/b.txt", std::string(30, 'b'), localTime(2020, 1, 3, 0, 0));
  file("SORT/A.DAT", std::string(10, 'a'), localTime(2020, 1, 2, 0, 0));
  file("SORT/c.asc", std::string(20, 'c'), localTime(2020, 1, 1, 0, 0));
  struct Case {
    const char* keys;
    std::vector<const char*> order;
  };
  const Case cases[] = {
      {"<A-N>", {"A.DAT", "b.txt", "c.asc"}},   {"<A-N><A-O>", {"c.asc", "b.txt", "A.DAT"}},
      {"<A-E>", {"c.asc", "A.DAT", "b.txt"}},   {"<A-S>", {"A.DAT", "c.asc", "b.txt"}},
      {"<A-T>", {"c.asc", "A.DAT", "b.txt"}},   {"<A-T><A-O>", {"b.txt", "A.DAT", "c.asc"}},
  };
  for (const Case& c : cases) {
    const std::string s = screenAt("C:\\SORT\\*.*", c.keys);
    for (size_t i = 1; i < c.order.size(); ++i) {
      EXPECT_LT(rowOf(s, c.order[i - 1]), rowOf(s, c.order[i])) << c.keys << "\n" << s;
    }
  }
  // The highlight stays on its entry when the order changes.
  EXPECT_EQ(pick("C:\\SORT\\*.*", "<A-N><END><A-O>\n").path, "C:\\SORT\\c.asc");
}

TEST_F(PickerTest, ShortViewAndLongBox) {
  const std::string detailed = screenAt("C:\\DATA\\*.ASC", "<A-N>");
  EXPECT_NE(rowOf(detailed, "A.ASC"), rowOf(detailed, "b.asc"));
  const std::string brief = screenAt("C:\\DATA\\*.ASC", "<A-N><SPACE>");
  // The short view puts several entries on one line, so the two files share a row, and directories
  // are marked with a trailing backslash instead of <DIR>.
  EXPECT_EQ(rowOf(brief, "A.ASC"), rowOf(brief, "b.asc")) << brief;
  EXPECT_NE(brief.find("sub\\"), std::string::npos);
  EXPECT_EQ(brief.find("Mar 14 2023"), std::string::npos);
  // Right moves along the line in the short view.
  EXPECT_EQ(pick("C:\\DATA\\*.ASC", "<A-N><SPACE><RIGHT><RIGHT><RIGHT>\n").path, "C:\\DATA\\b.asc");

  const std::string zoomed = screenAt("C:\\DATA\\*.ASC", "<A-Z>");
  // The title with the mask moves from row 3 to the top row of the screen when the box is
  // enlarged.
  EXPECT_EQ(rowOf(zoomed, "C:\\DATA\\*.ASC"), 0) << zoomed;
  EXPECT_EQ(rowOf(detailed, "C:\\DATA\\*.ASC"), 3);
}

TEST_F(PickerTest, OddNamesAreListedAndReturnedExactly) {
  fs::create_directories(root_ + "/ODD");
  const std::string longName = std::string(196, 'L') + ".asc";
  const std::string tooLong = std::string(250, 'T') + ".asc";
  file("ODD/name with spaces.asc", "1");
  file("ODD/" + longName, "2");
  file("ODD/" + tooLong, "3");
  file("ODD/\xc3\xa9t\xc3\xa9.asc", "4");
  // A link whose target is missing must still be listed and can be chosen like a file.
  fs::create_symlink(root_ + "/nowhere", root_ + "/ODD/dangling.asc");
  const std::string s = screenAt("C:\\ODD\\*.ASC", "<A-N>");
  EXPECT_NE(s.find("name with spaces.asc"), std::string::npos) << s;
  EXPECT_NE(s.find("dangling.asc"), std::string::npos) << s;
  EXPECT_NE(s.find("\xc3\xa9t\xc3\xa9.asc"), std::string::npos) << s;
  // A name too wide for its column is cut after 39 characters and followed by the byte 0xAF as a
  // mark.
  EXPECT_NE(s.find(std::string(39, 'L') + "\xaf"), std::string::npos) << s;
  EXPECT_NE(s.find("Matching files: 5"), std::string::npos) << s;

  // Name order after "..": dangling, LLL..., name with spaces, TTT..., then the non-ASCII one.
  struct Case {
    const char* keys;
    std::string path;
  };
  const Case cases[] = {
      {"<A-N><DOWN>\n", "C:\\ODD\\dangling.asc"},
      {"<A-N><DOWN><DOWN>\n", "C:\\ODD\\" + longName},
      {"<A-N><DOWN><DOWN><DOWN>\n", "C:\\ODD\\name with spaces.asc"},
      {"<A-N><END>\n", "C:\\ODD\\\xc3\xa9t\xc3\xa9.asc"},
      // A path beyond 255 characters is refused with a message; the listing stays.
      {"<A-N><END><UP>\nx<UP>\n", "C:\\ODD\\name with spaces.asc"},
  };
  // In the last case <UP> from the end reaches the long T name, Enter is refused and x closes the
  // message. The next <UP> arrives at "name with spaces.asc", which shows that the highlight had
  // stayed where it was.
  for (const Case& c : cases) {
    Result r = pick("C:\\ODD\\*.ASC", c.keys);
    EXPECT_EQ(r.status, 0) << c.keys;
    EXPECT_EQ(r.path, c.path) << c.keys;
    EXPECT_TRUE(r.screenRestored) << c.keys;
  }
  EXPECT_NE(screenAt("C:\\ODD\\*.ASC", "<A-N><END><UP>\n").find("  Name too long  "), std::string::npos);
}

// An unreadable subdirectory is listed; entering it says so and the listing stays. Run in a
// child without root rights, since root reads every directory.
TEST_F(PickerTest, UnreadableDirectoryIsShownAndRefused) {
  fs::create_directories(root_ + "/LOCK/locked");
  file("LOCK/ok.asc", "1");
  fs::permissions(root_ + "/LOCK/locked", fs::perms::none);
  // mkdtemp makes the root accessible to its owner alone, so the user that the child switches to
  // needs these rights to reach the folder at all.
  for (const std::string& d : {root_, root_ + "/LOCK"}) chmod(d.c_str(), 0755);
  chmod((root_ + "/LOCK/ok.asc").c_str(), 0644);
  // Checks that fail in the child are not seen by the parent, so HasFailure is folded into the
  // exit code: 0 for success, 1 for a failed check, 3 when root rights could not be given up. The
  // group is changed first, because after setuid the process may no longer do so. Starting
  // directly in the locked folder shows the message, and escape then gives 3, as with an empty
  // listing. _Exit ends the child without running destructors or exit handlers.
  EXPECT_EXIT(
      {
        if (geteuid() == 0 && (setgid(65534) != 0 || setuid(65534) != 0)) std::_Exit(3);
        const std::string s = screenAt("C:\\LOCK\\*.ASC", "<A-N><DOWN>\n");
        Result r = pick("C:\\LOCK\\*.ASC", "<A-N><DOWN>\nx<END>\n");
        Result start = pick("C:\\LOCK\\locked\\*.*", "x<ESC>");
        bool ok = s.find("  Directory cannot be read  ") != std::string::npos && s.find("locked") != std::string::npos &&
                  r.status == 0 && r.path == "C:\\LOCK\\ok.asc" && r.screenRestored && start.status == 3 &&
                  start.screenRestored && !::testing::Test::HasFailure();
        if (!ok) fprintf(stderr, "%s\nstatus %d path %s start %d\n", s.c_str(), r.status, r.path.c_str(), start.status);
        std::_Exit(ok ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
  // TearDown restores the rights of the root folder only, and without root rights remove_all could
  // not read this one.
  fs::permissions(root_ + "/LOCK/locked", fs::perms::owner_all);
}

}  // namespace
}  // namespace qfv
