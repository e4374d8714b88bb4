// Text from outside on its way out: the terminal sees no control byte of it, and a CSV field
// reads back as the text it was.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "io/csv_writer.h"
#include "io/terminal_text.h"

namespace qfv::io {
namespace {

struct Shown {
  const char* name;
  std::string text;
  std::string visible;
};

class VisibleText : public ::testing::TestWithParam<Shown> {};

TEST_P(VisibleText, ShowsControlsAndForeignBytesAsText) {
  const Shown& c = GetParam();
  const std::string v = visibleText(c.text);
  EXPECT_EQ(v, c.visible);
  // Nothing that a terminal acts on is left: no C0, no DEL, no C1 in either encoding.
  for (size_t i = 0; i < v.size(); ++i) {
    const unsigned char b = static_cast<unsigned char>(v[i]);
    EXPECT_FALSE(b < 0x20 || b == 0x7F) << i;
    EXPECT_FALSE(b == 0xC2 && i + 1 < v.size() && static_cast<unsigned char>(v[i + 1]) < 0xA0) << i;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Texts, VisibleText,
    ::testing::Values(Shown{"Plain", "FE-FOIL.ASC", "FE-FOIL.ASC"},
                      Shown{"Utf8Kept", "Fe\xE2\x82\x83O\xE2\x82\x84 \xC2\xB1 \xCE\x94 \xF0\x9F\x98\x80",
                            "Fe\xE2\x82\x83O\xE2\x82\x84 \xC2\xB1 \xCE\x94 \xF0\x9F\x98\x80"},
                      Shown{"ClearScreen", "a\x1b[2Jb", "a^[[2Jb"},
                      Shown{"Osc52", "\x1b]52;c;ZXZpbA==\x07", "^[]52;c;ZXZpbA==^G"},
                      Shown{"LineEndsAndTab", "a\rb\nc\td", "a^Mb^Jc^Id"},
                      Shown{"NulAndDel", std::string("a\0b\x7f", 4), "a^@b^?"},
                      Shown{"C1AsUtf8", "a\xC2\x9B" "2Jb\xC2\x85", "a\\x9B2Jb\\x85"},
                      Shown{"C1AsByte", "a\x9B" "2J", "a\\x9B2J"},
                      Shown{"Latin1Name", "caf\xE9.asc", "caf\\xE9.asc"},
                      Shown{"Overlong", "\xC0\xAF\xE0\x80\x9B", "\\xC0\\xAF\\xE0\\x80\\x9B"},
                      Shown{"Surrogate", "\xED\xA0\x80", "\\xED\\xA0\\x80"},
                      Shown{"Truncated", "ab\xE2\x82", "ab\\xE2\\x82"}),
    [](const auto& info) { return std::string(info.param.name); });

// A reader of RFC 4180 records, independent of the writer: the fields of one record.
std::vector<std::string> readRecord(const std::string& r, size_t& at) {
  std::vector<std::string> fields(1);
  bool quoted = false;
  for (; at < r.size(); ++at) {
    const char c = r[at];
    if (quoted) {
      if (c == '"' && at + 1 < r.size() && r[at + 1] == '"') fields.back() += '"', ++at;
      else if (c == '"') quoted = false;
      else fields.back() += c;
    } else if (c == '"') {
      quoted = true;
    } else if (c == ',') {
      fields.emplace_back();
    } else if (c == '\n') {
      ++at;
      break;
    } else {
      fields.back() += c;
    }
  }
  return fields;
}

TEST(CsvWriter, EveryFieldReadsBackAsItWasAndRecordsStayWhole) {
  const std::vector<std::string> fields = {"plain", "a,b", "say \"hi\"", "bare\rCR", "two\nlines", "\"", "", " lead",
                                           "CRLF\r\n", "caf\xC3\xA9"};
  const std::string record = csvRecord(fields);
  size_t at = 0;
  EXPECT_EQ(readRecord(record, at), fields);
  EXPECT_EQ(at, record.size());
  EXPECT_EQ(csvField("say \"hi\""), "\"say \"\"hi\"\"\"");
  EXPECT_EQ(csvField("bare\rCR"), "\"bare\rCR\"");
  EXPECT_EQ(csvField("plain"), "plain");
  // A field added to a record is quoted the same way and keeps the record one line.
  const std::string longer = csvAppendField(csvRecord({"a", "b"}), "label \"x\", y");
  EXPECT_EQ(longer, "a,b,\"label \"\"x\"\", y\"\n");
}

}  // namespace
}  // namespace qfv::io
