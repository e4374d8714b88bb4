#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "io/text_lines.h"

namespace qfv::io {
namespace {

using namespace std::string_literals;

std::vector<std::string> linesOf(std::string_view text) {
  std::vector<std::string> lines;
  TextLines reader(text);
  std::string_view line;
  while (reader.next(line)) {
    lines.emplace_back(line);
    EXPECT_EQ(reader.lineNumber(), static_cast<int32_t>(lines.size()));
  }
  return lines;
}

struct SplitCase {
  const char* what;
  std::string text;
  std::vector<std::string> lines;
};

TEST(TextLines, SplitsAtLfAndTakesOneCrBeforeItAsPartOfTheLineEnd) {
  const std::string longLine(200000, '7');
  const std::vector<SplitCase> cases = {
      {"CR LF", "TITLE\r\n12\r\n34\r\n", {"TITLE", "12", "34"}},
      {"LF", "TITLE\n12\n34\n", {"TITLE", "12", "34"}},
      {"mixed", "a\r\nb\nc\r\n", {"a", "b", "c"}},
      {"bare CR stays in its line", "12\r34\n5\r\r\n", {"12\r34", "5\r"}},
      {"bare CR alone is no line end", "a\rb\rc", {"a\rb\rc"}},
      {"no final line end", "a\nb", {"a", "b"}},
      {"CR at the very end", "a\nb\r", {"a", "b"}},
      {"empty lines are lines", "\n\r\n\nx\n\n", {"", "", "", "x", ""}},
      {"a lone line end", "\n", {""}},
      {"empty text", "", {}},
      {"NUL inside a line", "a\0b\n\0\n"s, {"a\0b"s, "\0"s}},
      {"DOS end-of-file mark is text", "1\n\x1A\n", {"1", "\x1A"}},
      {"a line longer than any buffer", "x\r\n" + longLine + "\r\ny", {"x", longLine, "y"}},
  };
  for (const SplitCase& c : cases) EXPECT_EQ(linesOf(c.text), c.lines) << c.what;
}

TEST(TextLines, PositionResumesWhereALineStartsAndPassesTheEndAfterAnOpenLastLine) {
  const std::string_view text = "ab\r\ncd\nef";
  TextLines lines(text);
  std::string_view line;
  ASSERT_TRUE(lines.next(line));
  EXPECT_EQ(lines.position(), 4u);  // the start of "cd"
  ASSERT_TRUE(lines.next(line));
  const size_t third = lines.position();
  ASSERT_TRUE(lines.next(line));
  EXPECT_EQ(line, "ef");
  EXPECT_EQ(lines.position(), text.size() + 1);
  EXPECT_FALSE(lines.next(line));
  EXPECT_EQ(lines.lineNumber(), 3);

  lines.moveTo(third);
  std::string copy = "left over";
  ASSERT_TRUE(lines.next(copy));
  EXPECT_EQ(copy, "ef");
  EXPECT_FALSE(lines.next(copy));
  EXPECT_EQ(copy, "ef");  // a failed read leaves the line as it was
}

TEST(TextLines, NextLineWorksOnAPositionHeldElsewhere) {
  const std::string_view text = "one\r\ntwo";
  size_t pos = 0;
  std::string_view line;
  ASSERT_TRUE(nextLine(text, pos, line));
  EXPECT_EQ(line, "one");
  ASSERT_TRUE(nextLine(text, pos, line));
  EXPECT_EQ(line, "two");
  EXPECT_FALSE(nextLine(text, pos, line));
  pos = 1;
  ASSERT_TRUE(nextLine(text, pos, line));
  EXPECT_EQ(line, "ne");
}

}  // namespace
}  // namespace qfv::io
