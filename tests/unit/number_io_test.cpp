#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <limits>
#include <memory>
#include <random>
#include <string>
#include <unistd.h>

#include "console/widgets.h"
#include "dialogs/working_forms.h"
#include "io/unit.h"
#include "platform/pc.h"
#include "tests/support/exact_decimal.h"
#include "tests/support/session.h"

namespace qfv {
namespace {

constexpr float kUnset = -777.0f;

TEST(ParseNumber, ScansTheFirstNumberOfTheLine) {
  struct Case {
    std::string line;
    bool keep;
    bool ok;
    float value;  // kUnset: the value is left as it was
  };
  const Case cases[] = {
      {"12.5 mm", false, true, 12.5f},
      {"   \t-3.25", false, true, -3.25f},
      {"-", false, true, 0.0f},
      {"+", false, true, 0.0f},
      {".", false, false, kUnset},
      {"A1", false, false, kUnset},
      {"E5", false, false, kUnset},
      {"", false, false, kUnset},
      {"", true, true, kUnset},
      {" \t \t", true, true, kUnset},
      {"\x1b", true, false, kUnset},  // ESC at a console prompt
      {"2E", false, false, kUnset},
      {"2E-", false, true, 2.0f},
      {"1E40", false, true, 1.0f},
      {"0.5E2", false, true, 50.0f},
      {"25E-1", false, true, 2.5f},
      {"3D+2x", false, true, 300.0f},
      {"0E5", false, true, 0.0f},
      {"1.5.5", false, true, 1.5f},
      {"4-2", false, true, 4.0f},
      {"--4", false, true, 0.0f},
      {"7e3", false, true, 7000.0f},  // exponent letters in small type too
      {"2.0e6", false, true, 2.0e6f},
      {"3.125e-2", false, true, 0.03125f},
      {"5d+1", false, true, 50.0f},
      {"2e", false, false, kUnset},
      {"0e5", false, true, 0.0f},
      {".75", false, true, 0.75f},
      {"1E39", false, false, kUnset},                                         // beyond float range
      {"9999999999999999999999999999999999999999", false, false, kUnset},   // 40 nines
      {std::string(39, ' ') + "12", false, true, 1.0f},  // only 40 characters count
      {std::string(40, ' ') + "12", false, false, kUnset},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    float v = kUnset;
    EXPECT_EQ(parseNumber(c.line, v, c.keep), c.ok);
    EXPECT_EQ(v, c.value);
  }
}

TEST(ParseNumber, UsesSinglePrecisionSteps) {
  // The digits after the point add d * f with f divided by 10 each time, in float.
  float f = 1.0f, m = 0.0f;
  for (char d : std::string("1234567")) {
    f = f / 10.0f;
    m = m + static_cast<float>(d - '0') * f;
  }
  float v = 0.0f;
  ASSERT_TRUE(parseNumber(".1234567", v, false));
  EXPECT_EQ(v, m);
  float p = 1.0f;
  for (int i = 0; i < 12; ++i) p = p * 10.0f;
  ASSERT_TRUE(parseNumber("3E-12", v, false));
  EXPECT_EQ(v, 3.0f / p);
}

TEST(ReadNumber, ReadsOneRecordFromTheUnit) {
  test::Session s("12.5\n\n<ESC>abc\n");
  float v = kUnset;
  bool error = true;
  readNumber(v, false, io::kConsole, error);
  EXPECT_FALSE(error);
  EXPECT_EQ(v, 12.5f);
  readNumber(v, true, io::kConsole, error);  // ENTER keeps the value
  EXPECT_FALSE(error);
  EXPECT_EQ(v, 12.5f);
  readNumber(v, true, io::kConsole, error);
  EXPECT_TRUE(error);
  readNumber(v, true, io::kConsole, error);
  EXPECT_TRUE(error);
  EXPECT_EQ(v, 12.5f);

  v = kUnset;
  readNumber(v, true, 42, error);  // not connected
  EXPECT_TRUE(error);
  EXPECT_EQ(v, kUnset);
}

class TempDir {
 public:
  TempDir() {
    std::string t = (std::filesystem::temp_directory_path() / "qfv_numio_XXXXXX").string();
    path_ = ::mkdtemp(t.data());
  }
  ~TempDir() { std::filesystem::remove_all(path_); }
  std::string file(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

TEST(ReadNumber, FailsAtEndOfFile) {
  test::Session s;
  TempDir dir;
  ASSERT_TRUE(io::replaceFileAtomically(dir.file("n.txt"), "  7.5 remark\r\n"));
  io::connect(2, std::make_unique<io::TextFileUnit>(dir.file("n.txt"), true));
  float v = kUnset;
  bool error = true;
  readNumber(v, false, 2, error);
  EXPECT_FALSE(error);
  EXPECT_EQ(v, 7.5f);
  readNumber(v, true, 2, error);
  EXPECT_TRUE(error);
  EXPECT_EQ(v, 7.5f);
}

TEST(FormatShortestNumber, ShortestFixedOrExponentForm) {
  struct Case {
    float value;
    int decimals;
    const char* shown;
  };
  const Case cases[] = {
      {12.5f, 3, "12.5"},
      {0.0004f, 3, "0"},
      {0.25f, 3, "0.25"},
      {-1234.5678f, 3, "-1234.568"},
      {12.5f, 0, "13"},
      {-12.5f, 0, "-13"},
      {0.0f, 3, "0"},
      {-0.0f, 0, "0"},
      {0.4f, 0, "0"},
      {-0.4f, 0, "-0"},
      {-0.0004f, 3, "-0"},
      {0.999f, 2, "1"},
      {1.0f, 8, "1"},
      {1.1f, 8, "1.10000002"},  // the float's exact binary value, not its shortest decimal
      {123.456f, 8, "123.45600128"},
      {0.1f, 8, "0.1"},          // 0.10000000149...
      {-79.0f, 5, "-79"},
      {0.0007398f, 8, "0.0007398"},
      {1.15f, 1, "1.1"},         // 1.1499999761...
      {2.675f, 2, "2.67"},
      {0.125f, 2, "0.13"},       // exact ties go away from zero
      {0.015625f, 5, "0.01563"},
      {-2.5f, 0, "-3"},
      {8388609.0f, 0, "8388609"},  // odd counts above 2^23 stay as they are
      {16777215.0f, 0, "16777215"},
      {-8388611.0f, 0, "-8388611"},
      {99999992.0f, 0, "99999992"},
      {-99999992.0f, 2, "-99999992"},
      {0.00004f, 0, "0.39999999E-04"},  // the float lies below 4.0E-5
      {1.0e8f, 0, "0.10000000E+09"},
      {2.0e8f, 3, "0.20000000E+09"},
      {-5.0e-5f, 0, "-.49999999E-04"},
      {1.2345678e-20f, 0, "0.12345678E-19"},
      {3.0e38f, 0, "0.30000000E+39"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.shown);
    EXPECT_EQ(formatShortestNumber(c.value, c.decimals), c.shown);
  }
  // Decimals are clamped to 0..8.
  EXPECT_EQ(formatShortestNumber(3.14159265f, 12), formatShortestNumber(3.14159265f, 8));
  EXPECT_EQ(formatShortestNumber(2.5f, -3), formatShortestNumber(2.5f, 0));
  EXPECT_EQ(formatShortestNumber(std::numeric_limits<float>::infinity(), 0), std::string(14, '*'));
}

// Random floats of the middle range against the slow reference, which rounds the exact
// binary value once: the shown characters are that, without trailing zeros or a bare point.
TEST(FormatShortestNumber, RandomMiddleRangeValuesMatchTheSlowExactReference) {
  std::mt19937 random(7398u);
  std::uniform_int_distribution<uint32_t> mantissa(0, (1u << 24) - 1);
  std::uniform_int_distribution<int> scale(-13, 26);
  std::uniform_int_distribution<int> decimals(0, 8);
  int failures = 0;
  for (int n = 0; n < 20000 && failures < 10; ++n) {
    float x = std::ldexp(static_cast<float>(mantissa(random)), scale(random) - 24);
    if (n % 2 == 1) x = -x;
    if (x == 0.0f || std::fabs(x) < 1.0e-4f || std::fabs(x) >= 1.0e8f) continue;
    const int d = decimals(random);
    std::string expected = test::referenceFixed(x, d);
    while (d > 0 && expected.back() == '0') expected.pop_back();
    if (expected.back() == '.') expected.pop_back();
    if (x < 0.0f) expected.insert(expected.begin(), '-');
    if (formatShortestNumber(x, d) != expected) {
      ++failures;
      ADD_FAILURE() << std::hexfloat << x << " d=" << d << ": " << formatShortestNumber(x, d) << " != " << expected;
    }
  }
}

TEST(WriteNumber, FileRecords) {
  struct Case {
    const char* name;
    bool leadingBlank;
    bool endLine;
    const char* bytes;
  };
  // Counts 0, 5, 2.0E8, 12.5 (0 decimals), then 12.5 with 3 decimals.
  const Case cases[] = {
      {"plain", false, false, "0\r\n 5\r\n0.20000000E+09\r\n 13\r\n 12.5\r\n"},
      {"end line", false, true, "0\r\n 5\r\n\r\n0.20000000E+09\r\n 13\r\n\r\n 12.5\r\n\r\n"},
      {"leading blank", true, false, " 0\r\n 5\r\n 0.20000000E+09\r\n 13\r\n 12.5\r\n"},
      {"leading blank, end line", true, true, " 0\r\n 5\r\n 0.20000000E+09\r\n 13\r\n 12.5\r\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    test::Session s;
    TempDir dir;
    io::connect(3, std::make_unique<io::TextFileUnit>(dir.file("out.asc"), false));
    bool error = true;
    for (float v : {0.0f, 5.0f, 2.0e8f, 12.5f}) {
      writeNumber(3, v, 0, c.leadingBlank, c.endLine, error);
      EXPECT_FALSE(error);
    }
    writeNumber(3, 12.5f, 3, c.leadingBlank, c.endLine, error);
    ASSERT_TRUE(io::close(3));
    std::string bytes;
    ASSERT_TRUE(io::readWholeFile(dir.file("out.asc"), bytes));
    EXPECT_EQ(bytes, c.bytes);
  }
}

TEST(WriteNumber, ConsoleKeepsRecordsOpenAndNeverLosesCharactersToCarriageControl) {
  test::Session s;
  bool error = true;
  io::writeRecord(io::kConsole, " Value:", false);
  writeNumber(io::kConsole, 12.5f, 3, true, false, error);
  EXPECT_FALSE(error);
  writeNumber(io::kConsole, 0.0f, 3, true, false, error);
  writeNumber(io::kConsole, 1.0e8f, 0, true, false, error);
  EXPECT_EQ(s.row(1).substr(0, 30), "Value: 12.5 0 0.10000000E+09  ");
  EXPECT_TRUE(io::console().recordOpen());

  // A leading blank that starts a record is its carriage control.
  writeNumber(io::kConsole, -4.0f, 0, true, true, error);
  EXPECT_EQ(s.row(1).substr(27, 4), "9 -4");
  EXPECT_FALSE(io::console().recordOpen());
  writeNumber(io::kConsole, 2.25f, 2, true, true, error);
  EXPECT_EQ(s.row(2).substr(0, 6), "2.25  ");

  // Without leading blank: zero and exponent form stay open; the middle form is one item.
  writeNumber(io::kConsole, 0.0f, 0, false, false, error);
  writeNumber(io::kConsole, 0.00004f, 0, false, false, error);
  EXPECT_EQ(s.row(3).substr(0, 16), "00.39999999E-04 ");
  writeNumber(io::kConsole, 0.4f, 0, false, true, error);  // blank, 0, end of record, empty line
  EXPECT_EQ(s.row(3).substr(14, 4), "4 0 ");
  io::writeRecord(io::kConsole, " NEXT");
  EXPECT_EQ(s.row(4).substr(0, 4), "    ");
  EXPECT_EQ(s.row(5).substr(0, 4), "NEXT");
  EXPECT_FALSE(error);
}

TEST(WriteNumber, ReportsWriteFailure) {
  test::Session s;
  bool error = false;
  writeNumber(42, 1.5f, 2, true, true, error);
  EXPECT_TRUE(error);
  error = false;
  writeNumber(42, 0.0f, 2, false, false, error);
  EXPECT_TRUE(error);
}

}  // namespace
}  // namespace qfv
