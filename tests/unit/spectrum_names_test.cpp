/*
 * Checks the helpers that take file names apart and put them together within fixed text widths.
 * The split tests hand over a full name and compare the flags, lengths and padded parts that come
 * back. The join and counted string tests compare results trimmed or at full width, so padding and
 * cutting are covered as well. The tests share no state.
 */
#include <gtest/gtest.h>

#include "spectrum/file_names.h"
#include "dialogs/working_forms.h"

namespace qfv {
namespace {

TEST(SpectrumNames, SplitFileNameTable) {
  struct Case {
    const char* name;
    bool error;
    bool hasExtension;
    int baseLength;
    int extLength;
    const char* extension;
    const char* base;  // the first baseLength characters of baseName
  };
  // The extension is what follows the dot; it needs two characters to count, and at most three are
  // kept. In A:\X.Y\FOIL the dot of the directory is taken, so the base has 4 characters and the
  // extension is Y\F, with the error set.
  const Case cases[] = {
      {"FOIL.ASC", false, true, 4, 3, "ASC", "FOIL"},
      {"FOIL", false, false, 4, 0, "   ", "FOIL"},
      {"FOIL.X", false, false, 4, 0, "   ", "FOIL"},
      {"FOIL.AB", false, true, 4, 2, "AB ", "FOIL"},
      {"FOIL.ASCII", false, true, 4, 3, "ASC", "FOIL"},
      {"NEW.", false, false, 3, 0, "   ", "NEW"},
      {"A:\\DIR\\SP.UNF", false, true, 9, 3, "UNF", "A:\\DIR\\SP"},
      {"C:\\DATA\\FOIL", true, false, 12, 0, "   ", "C:\\DATA\\FOIL"},
      {"A:\\X.Y\\FOIL", true, true, 4, 3, "Y\\F", "A:\\X"},
      {"", false, false, 0, 0, "   ", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FileNameParts parts;
    parts.fullName = c.name;
    // Both flags start opposite to the expected value, so a split that left one unwritten would
    // fail.
    parts.hasExtension = !c.hasExtension;
    bool error = !c.error;
    splitFileName(parts, error);
    EXPECT_EQ(error, c.error);
    EXPECT_EQ(parts.hasExtension, c.hasExtension);
    EXPECT_EQ(parts.baseLength, c.baseLength);
    EXPECT_EQ(parts.extLength, c.extLength);
    EXPECT_EQ(parts.extension.str(), c.extension);
    EXPECT_EQ(parts.baseName.str().substr(0, static_cast<size_t>(parts.baseLength)), c.base);
  }
}

TEST(SpectrumNames, SplitOfANameFillingAllCharacters) {
  FileNameParts parts;
  parts.fullName = std::string(64, 'A');
  bool error = true;
  splitFileName(parts, error);
  EXPECT_FALSE(error);
  EXPECT_EQ(parts.baseLength, 64);
  // 60 + 4 characters again fill the 64, and parts still holds the previous result, which must be
  // replaced.
  parts.fullName = std::string(60, 'A') + ".ASC";
  splitFileName(parts, error);
  EXPECT_TRUE(parts.hasExtension);
  EXPECT_EQ(parts.baseLength, 60);
  EXPECT_EQ(parts.extension.str(), "ASC");
}

TEST(SpectrumNames, JoinPathAndJoinTrimmed) {
  struct Case {
    const char* dir;
    const char* name;
    const char* joined;
  };
  const Case cases[] = {
      {"A:", "SP.ASC", "A:\\SP.ASC"},
      {"A:\\", "SP.ASC", "A:\\SP.ASC"},
      {"A:\\      ", "SP.ASC   ", "A:\\SP.ASC"},
      {"C:\\QFV\\TM", "X.TM", "C:\\QFV\\TM\\X.TM"},
      {"", "SP.ASC", "\\SP.ASC"},
  };
  for (const Case& c : cases) {
    PathText p = joinPath(c.dir, c.name);
    EXPECT_EQ(p.trimmed(), c.joined) << c.dir << " + " << c.name;
    EXPECT_EQ(p.str().size(), 80u);
  }
  EXPECT_EQ(joinTrimmed("AB  ", "CD  ").trimmed(), "ABCD");
  // The first part is kept whole, the second cut at 80 characters.
  PathText longJoin = joinTrimmed(std::string(70, 'x'), std::string(20, 'y'));
  EXPECT_EQ(longJoin.str(), std::string(70, 'x') + std::string(10, 'y'));
}

TEST(SpectrumNames, CountedStringsAndCase) {
  // The length byte is a literal of its own because \x08 followed by A would be read as one longer
  // hex escape. Trailing blanks are not counted: 8 characters remain.
  EXPECT_EQ(toCountedString("A:\\*.ASC   "), std::string("\x08") + "A:\\*.ASC");
  EXPECT_EQ(toCountedString(std::string(100, 'z')).size(), 80u);
  EXPECT_EQ(toCountedString(""), std::string(1, '\0'));
  EXPECT_EQ(fromCountedString(std::string("\x06") + "SP.ASCjunk").str(), FileName("SP.ASC").str());
  // The length byte is trusted only as far as characters are there, and 64 are kept.
  EXPECT_EQ(fromCountedString(std::string("\x09") + "AB").trimmed(), "AB");
  std::string longPath(1, static_cast<char>(70));
  longPath += std::string(70, 'p');
  EXPECT_EQ(fromCountedString(longPath).str(), std::string(64, 'p'));
  EXPECT_EQ(fromCountedString("").str(), std::string(64, ' '));
  EXPECT_EQ(upperCase("a:\\sp-1.asc \x94z"), "A:\\SP-1.ASC \x94Z");
  FileName f("X");
  blankFill(f);
  EXPECT_TRUE(f.blank());
}

}  // namespace
}  // namespace qfv
