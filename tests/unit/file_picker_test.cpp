/*
 * Tests the parts of the file picker that need no screen: wildcard matching, turning a typed mask
 * into a directory and a pattern, reading a typed name, the sorted entry list, and date and time
 * texts. The current directories of the drives come in through a callback, so mask resolution runs
 * on an invented set of drives and touches no disk. Most tests walk a table of inputs with their
 * expected results.
 */
#include <gtest/gtest.h>

#include <ctime>
#include <map>
#include <vector>

#include "console/file_picker_parts.h"
#include "dialogs/working_forms.h"

namespace qfv::picker {
namespace {

TEST(PickerPattern, DosWildcardsWithoutRegardToCase) {
  struct Case {
    const char* name;
    const char* pattern;
    bool matches;
  };
  // As in DOS, *.* also takes a name without a dot. AAB against *AB needs a second try, since the
  // star must first give up on the A at the start. Case is ignored for ASCII letters only: the two
  // accented letters in the last row differ in one byte and do not match.
  const Case cases[] = {
      {"SP1.ASC", "*.ASC", true},   {"sp1.asc", "*.ASC", true},      {"SP1.UNF", "*.ASC", false},
      {"README", "*.*", true},      {"x.y.asc", "*.asc", true},      {"SP1.ASC", "SP?.ASC", true},
      {"SP12.ASC", "SP?.ASC", false}, {"A", "?", true},              {"AB", "?", false},
      {"", "*", true},              {"name with spaces.asc", "* *.ASC", true},
      {"SP1.ASCX", "*.ASC", false}, {"AAB", "*AB", true},            {"ABAB.T", "*AB*.?", true},
      {"\xc3\xa9t\xc3\xa9.asc", "\xc3\xa9*.ASC", true},              {"\xc3\xa9", "\xc3\x89", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(matchesPattern(c.name, c.pattern), c.matches) << c.name << " vs " << c.pattern;
  }
}

TEST(PickerMask, ResolvesAgainstListedDirectoryAndDriveDirectories) {
  const std::map<int, std::string> cwd = {{0, ""}, {1, "DATA"}, {2, "QFV\\TM"}, {3, ""}};
  // Drives count from 0 for A. A drive missing from the map gives no value, which stands for one
  // that cannot be used, as with E: below.
  const CurrentDirectoryOf cwdOf = [&](int drive) -> std::optional<std::string> {
    auto it = cwd.find(drive);
    if (it == cwd.end()) return std::nullopt;
    return it->second;
  };
  struct Case {
    const char* text;
    const char* base;
    const char* directory;  // nullptr: not usable
    const char* pattern;
  };
  // A mask without a drive starts from the listed directory, but C:*.ASC starts from the drive's
  // own current directory, C:\QFV\TM, even while another directory of C is listed. A mask that
  // names no pattern gets the default, and ".." stops at the root.
  const Case cases[] = {
      {"*.UNF", "C:\\SPECTRA\\", "C:\\SPECTRA\\", "*.UNF"},
      {"B:*.*", "C:\\SPECTRA\\", "B:\\DATA\\", "*.*"},
      {"B:", "C:\\SPECTRA\\", "B:\\DATA\\", "*.KEEP"},
      {"C:*.ASC", "C:\\SPECTRA\\", "C:\\QFV\\TM\\", "*.ASC"},
      {"..\\*.ASC", "C:\\SPECTRA\\", "C:\\", "*.ASC"},
      {"\\TM\\", "C:\\SPECTRA\\", "C:\\TM\\", "*.KEEP"},
      {"SUB/X*.ASC", "C:\\SPECTRA\\", "C:\\SPECTRA\\SUB\\", "X*.ASC"},
      {".\\SUB\\.\\..\\S2\\*.A", "C:\\SPECTRA\\", "C:\\SPECTRA\\S2\\", "*.A"},
      {"a:\\..\\..\\sp\\*.asc", "C:\\", "A:\\sp\\", "*.asc"},
      {"  *.ASC  ", "D:\\X\\", "D:\\X\\", "*.ASC"},
      {"", "C:\\SPECTRA\\", "C:\\SPECTRA\\", "*.KEEP"},
      {"1:*.*", "C:\\", nullptr, nullptr},
      {"E:*.*", "C:\\", nullptr, nullptr},
      {"*.*", "E:\\", nullptr, nullptr},
  };
  for (const Case& c : cases) {
    auto loc = resolveMask(c.text, c.base, "*.KEEP", cwdOf);
    if (!c.directory) {
      EXPECT_FALSE(loc.has_value()) << c.text;
      continue;
    }
    ASSERT_TRUE(loc.has_value()) << c.text;
    EXPECT_EQ(loc->directory, c.directory) << c.text;
    EXPECT_EQ(loc->pattern, c.pattern) << c.text;
  }
}

TEST(PickerMask, ParentOfDirectory) {
  std::string child;
  EXPECT_EQ(parentDirectory("C:\\A\\BC\\", &child), "C:\\A\\");
  EXPECT_EQ(child, "BC");
  // The root is its own parent. The child text still holds BC from the call before, so this also
  // shows that it is cleared.
  EXPECT_EQ(parentDirectory("C:\\", &child), "C:\\");
  EXPECT_EQ(child, "");
}

TEST(PickerTypedName, RulesInOrder) {
  struct Case {
    const char* typed;
    bool afterEmpty;
    TypedKind kind;
    const char* text;
  };
  // The flag matters for a bare drive: B: lists that drive when it is false and is chosen as typed
  // when it is true. A plain name gets the listed directory in front, while one with a drive or a
  // separator stays as typed. Blanks are cut at the ends but kept inside a name.
  const Case cases[] = {
      {"", false, TypedKind::kIgnore, ""},
      {"   ", true, TypedKind::kIgnore, ""},
      {"B:", false, TypedKind::kNewMask, "B:*.*"},
      {"B:", true, TypedKind::kChoose, "B:"},
      {"*.UNF", false, TypedKind::kNewMask, "*.UNF"},
      {"SP?.ASC", true, TypedKind::kNewMask, "SP?.ASC"},
      {"SUB\\", false, TypedKind::kNewMask, "SUB\\"},
      {"SUB/", false, TypedKind::kNewMask, "SUB/"},
      {"SP1.ASC", false, TypedKind::kChoose, "A:\\DIR\\SP1.ASC"},
      {" my file.asc ", true, TypedKind::kChoose, "A:\\DIR\\my file.asc"},
      {"D:\\X.ASC", false, TypedKind::kChoose, "D:\\X.ASC"},
      {"SUB\\X.ASC", false, TypedKind::kChoose, "SUB\\X.ASC"},
      {"C:X.ASC", false, TypedKind::kChoose, "C:X.ASC"},
  };
  for (const Case& c : cases) {
    TypedAction a = interpretTypedName(c.typed, "A:\\DIR\\", c.afterEmpty);
    EXPECT_EQ(a.kind, c.kind) << c.typed;
    if (c.kind != TypedKind::kIgnore) {
      EXPECT_EQ(a.text, c.text) << c.typed;
    }
  }
}

TEST(PickerEntryList, HoldsAListingOfAnySizeAndEveryNameExactly) {
  // Far beyond the 780 entries of the old work area, with names of every length up to 255.
  EntryList list;
  std::vector<std::string> names;
  for (int i = 0; i < 70000; ++i) {
    // The length runs through 1 to 240 before the number is added, so neighbouring entries differ
    // in size, and a wrong offset in the stored names would show in the comparison below.
    names.push_back(std::string(static_cast<size_t>(1 + i % 240), static_cast<char>('a' + i % 26)) + std::to_string(i % 10000));
    ASSERT_TRUE(list.add(EntryKind::kFile, names.back(), static_cast<uint64_t>(i), i));
  }
  // A name of 256 characters is refused, and the count checked next shows that it left no entry
  // behind.
  EXPECT_FALSE(list.add(EntryKind::kFile, std::string(256, 'x'), 0, 0));
  ASSERT_EQ(list.count(), static_cast<int>(names.size()));
  for (int i = 0; i < list.count(); ++i) ASSERT_EQ(list.name(i), names[static_cast<size_t>(i)]);
  // The native order goes past 16 bits and still finds each entry after a sort.
  list.sort(SortKey::kSize, true);
  EXPECT_EQ(list.at(list.indexOfOrder(69999)).size, 69999u);
  // Each size equals the order of adding, so the last entry added is the largest and comes first
  // in the descending sort.
  EXPECT_EQ(list.indexOfOrder(69999), 0);
}

TEST(PickerEntryList, SortKeysKeepParentThenDirectoriesThenFiles) {
  EntryList list;
  struct Item {
    EntryKind kind;
    const char* name;
    uint64_t size;
    int64_t time;
  };
  const Item items[] = {{EntryKind::kParent, "..", 0, 900},      {EntryKind::kDirectory, "ZED", 0, 500},
                        {EntryKind::kFile, "b.txt", 30, 300},    {EntryKind::kDirectory, "ALPHA", 0, 400},
                        {EntryKind::kFile, "A.DAT", 10, 200},    {EntryKind::kFile, "c.asc", 20, 100},
                        {EntryKind::kFile, "a-long-name-beyond-the-record", 40, 50}};
  struct Case {
    SortKey key;
    bool descending;
    std::vector<std::string> order;
  };
  const std::string longName = "a-long-name-beyond-the-record";
  // Descending order turns each group round but keeps the parent first and directories before
  // files. Directories all have size 0, so the size sort leaves them as added, ZED before ALPHA,
  // and reverses them when descending. Names compare without case: the long name precedes A.DAT
  // because "-" sorts before ".".
  const Case cases[] = {
      {SortKey::kDos, false, {"..", "ZED", "ALPHA", "b.txt", "A.DAT", "c.asc", longName}},
      {SortKey::kDos, true, {"..", "ALPHA", "ZED", longName, "c.asc", "A.DAT", "b.txt"}},
      {SortKey::kName, false, {"..", "ALPHA", "ZED", longName, "A.DAT", "b.txt", "c.asc"}},
      {SortKey::kName, true, {"..", "ZED", "ALPHA", "c.asc", "b.txt", "A.DAT", longName}},
      {SortKey::kExtension, false, {"..", "ALPHA", "ZED", longName, "c.asc", "A.DAT", "b.txt"}},
      {SortKey::kSize, false, {"..", "ZED", "ALPHA", "A.DAT", "c.asc", "b.txt", longName}},
      {SortKey::kSize, true, {"..", "ALPHA", "ZED", longName, "b.txt", "c.asc", "A.DAT"}},
      {SortKey::kTime, false, {"..", "ALPHA", "ZED", longName, "c.asc", "A.DAT", "b.txt"}},
  };
  for (const Item& it : items) ASSERT_TRUE(list.add(it.kind, it.name, it.size, it.time));
  for (const Case& c : cases) {
    // The same list is sorted again for each case, so a result must not depend on the order the
    // previous sort left.
    list.sort(c.key, c.descending);
    std::vector<std::string> got;
    for (int i = 0; i < list.count(); ++i) got.emplace_back(list.name(i));
    EXPECT_EQ(got, c.order) << "key " << static_cast<int>(c.key) << " descending " << c.descending;
  }
  EXPECT_EQ(list.name(list.indexOfName("B.TXT")), "b.txt");
  EXPECT_EQ(list.indexOfName("nothing"), -1);
}

TEST(PickerFormat, DateWithMonthNameAndTime) {
  struct Case {
    int year, month, day, hour, minute;
    const char* date;
    const char* time;
  };
  const Case cases[] = {{2023, 3, 14, 9, 26, "Mar 14 2023", "09:26"},
                        {1999, 12, 31, 23, 59, "Dec 31 1999", "23:59"},
                        {2024, 1, 5, 0, 0, "Jan 05 2024", "00:00"}};
  for (const Case& c : cases) {
    std::tm tm{};
    tm.tm_year = c.year - 1900;
    tm.tm_mon = c.month - 1;
    tm.tm_mday = c.day;
    tm.tm_hour = c.hour;
    tm.tm_min = c.minute;
    // A negative value lets mktime find out whether summer time applies. A fixed 0 could shift the
    // hour by one in some time zones.
    tm.tm_isdst = -1;
    const auto t = static_cast<uint32_t>(std::mktime(&tm));
    EXPECT_EQ(formatDate(t), c.date);
    EXPECT_EQ(formatTime(t), c.time);
  }
}

}  // namespace
}  // namespace qfv::picker
