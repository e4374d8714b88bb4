// A spectrum's metadata: the CSV table by file name and the named groups of a pattern over the
// file name or the title, with a clear message for everything that does not give a value.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <memory>
#include <string>

#include "spectrum/metadata.h"
#include "tests/support/temp_tree.h"

namespace qfv::metadata {
namespace {

std::shared_ptr<const MetadataTable> table(const std::string& text) {
  TableRead r = readMetadataText(text, "meta.csv");
  EXPECT_TRUE(r.ok) << r.message;
  return std::make_shared<const MetadataTable>(std::move(r.table));
}

std::shared_ptr<const NamePattern> pattern(const std::string& text) {
  std::string error;
  auto p = NamePattern::compile(text, error);
  EXPECT_TRUE(p) << error;
  return p;
}

TEST(Metadata, TableAndPatternGiveEachSpectrumItsValues) {
  // A byte-order mark, CR LF lines, quoted fields with a comma and a quote, a blank line.
  Sources s;
  s.table = table("\xEF\xBB\xBF" "file,temperature,note\r\nSERIES/A_10K.ASC,10,\"cold, \"\"first\"\"\"\r\n\r\nB_300K.ASC, 300 ,\r\n");
  s.pattern = pattern("_(?<temperature>[0-9.]+)K|run (?<run>[0-9]+)");
  Values v;
  ASSERT_EQ(spectrumValues(s, "SERIES/A_10K.ASC", "", v), "");
  EXPECT_EQ(v, (Values{{"temperature", "10"}, {"note", "cold, \"first\""}}));
  // Found by its file name; the table's temperature wins over the pattern's.
  ASSERT_EQ(spectrumValues(s, "/data/B_300K.ASC", "", v), "");
  EXPECT_EQ(v, (Values{{"temperature", "300"}, {"note", ""}}));
  // The pattern alone, over the title when the name does not match.
  s.table.reset();
  ASSERT_EQ(spectrumValues(s, "X.ASC", "FeOOH run 17 at RT", v), "");
  EXPECT_EQ(v, (Values{{"run", "17"}}));
  ASSERT_EQ(spectrumValues(s, "C_4.2K.ASC", "", v), "");
  EXPECT_EQ(v, (Values{{"temperature", "4.2"}}));
}

TEST(Metadata, ProblemsAreTableOfClearMessages) {
  struct Case {
    const char* csv;
    const char* message;
  };
  const Case tables[] = {
      {"", "meta.csv: the file is empty (it needs a header row with a column \"file\")"},
      {"name,temperature\nA.ASC,10\n", "meta.csv:1: the header has no column \"file\" (the spectrum each row belongs to)"},
      {"file,T,T\n", "meta.csv:1: the column T is named twice"},
      {"file,,T\n", "meta.csv:1: column 2 of the header has no name"},
      {"file,T\nA.ASC,10\nB.ASC\n", "meta.csv:3: 1 fields where the header names 2"},
      {"file,T\nA.ASC,10\nA.ASC,20\n", "meta.csv:3: A.ASC has a row already"},
      {"file,T\n,10\n", "meta.csv:2: the row names no file"},
      {"file,T\nA.ASC,\"10\n", "meta.csv:2: a quoted field is not closed"},
  };
  for (const Case& c : tables) EXPECT_EQ(readMetadataText(c.csv, "meta.csv").message, c.message) << c.csv;

  std::string error;
  EXPECT_FALSE(NamePattern::compile("T([0-9]+", error));
  EXPECT_EQ(error.rfind("the pattern T([0-9]+ does not compile at 8: ", 0), 0u) << error;
  EXPECT_FALSE(NamePattern::compile("T([0-9]+)K", error));
  EXPECT_EQ(error, "the pattern T([0-9]+)K names no group (give one as (?<temperature>[0-9.]+))");

  Sources s;
  s.table = table("file,temperature\nA.ASC,10\nB.ASC,20\n");
  Values v;
  EXPECT_EQ(spectrumValues(s, "SERIES/C.ASC", "", v), "SERIES/C.ASC: no row of meta.csv names it (its file column names 2 spectra)");
  s.table.reset();
  s.pattern = pattern("T(?<temperature>[0-9]+)K");
  EXPECT_EQ(spectrumValues(s, "C.ASC", "room temperature", v),
            "C.ASC: the pattern T(?<temperature>[0-9]+)K matches neither the file name C.ASC nor the title \"room temperature\"");
}

TEST(Metadata, FileIsReadWithinItsLimit) {
  test::TempTree tree;
  tree.writeFile("meta.csv", "file,T\nA.ASC,10\n");
  const TableRead r = readMetadataFile(tree.path("meta.csv"));
  ASSERT_TRUE(r.ok) << r.message;
  EXPECT_EQ(r.table.rows, (std::vector<std::vector<std::string>>{{"10"}}));
  EXPECT_EQ(readMetadataFile(tree.path("none.csv")).message, tree.path("none.csv") + ": cannot be read");
  // A sparse file past the limit is refused without being read.
  tree.writeFile("big.csv", "file,T\n");
  std::filesystem::resize_file(tree.path("big.csv"), kMaxMetadataBytes + 1);
  EXPECT_EQ(readMetadataFile(tree.path("big.csv")).message, tree.path("big.csv") + ": larger than 4 MB, too large for a metadata table");
}

// A pattern that backtracks exponentially gives up rather than hanging.
TEST(Metadata, RunawayPatternEndsAsNoMatch) {
  const auto p = pattern("^(?<x>(a+)+)$");
  Values v;
  EXPECT_FALSE(p->match(std::string(40, 'a') + "b", v));
}

}  // namespace
}  // namespace qfv::metadata
