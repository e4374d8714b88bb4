/*
 * Checks the exact text that formatF, formatE, formatG, formatI and formatA give for single
 * fields, the records formatRecords builds from a format and its items, the integers readI takes
 * out of a record, and the bytes that reach a file through a connected unit. Expected texts are
 * mostly literals in tables that a loop walks, and a failed row prints its input. The random test
 * compares with the slow exact arithmetic of the test support instead. Only the file test touches
 * state outside itself: it connects unit 7, closes it, and then reads the file back.
 */
#include "io/format.h"
#include "dialogs/working_forms.h"

#include <gtest/gtest.h>

#include <bit>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "io/unit.h"
#include "tests/support/exact_decimal.h"

namespace qfv::io {
namespace {

// One row of the F, E and G tables. The width w counts the whole field, with sign, point, exponent
// and padding, so expected always has exactly w characters: the number set to the right, or w
// asterisks when it does not fit.
struct RealCase {
  float value;
  int w;
  int d;
  const char* expected;
};

// Rounding comes before the width check: 999.96 with one decimal becomes 1000.0, which fills six
// places and overflows five. The zero before the point is given up only when room is short and
// digits follow the point, so 0.5 fits F3.2 as .50, while 0.2 in F1.0 would leave a bare point and
// gives an asterisk.
TEST(FormatField, FixedPoint) {
  const RealCase cases[] = {
      {12345.0f, 6, 0, "12345."},
      {12345.0f, 5, 0, "*****"},
      {0.2f, 4, 0, "  0."},
      {0.2f, 1, 0, "*"},
      {3.14159f, 10, 3, "     3.142"},
      {-3.14159f, 8, 3, "  -3.142"},
      {2.5f, 3, 0, " 3."},           // an exact half goes away from zero
      {-2.5f, 4, 0, " -3."},
      {0.125f, 5, 2, " 0.13"},
      {0.5f, 5, 2, " 0.50"},
      {0.5f, 3, 2, ".50"},           // no room for the leading zero
      {-0.5f, 4, 2, "-.50"},
      {-0.5f, 3, 2, "***"},
      {0.0f, 6, 3, " 0.000"},
      {-0.0f, 6, 3, " 0.000"},
      {-0.0004f, 6, 3, " 0.000"},    // rounds to zero: no sign
      {0.0006f, 6, 3, " 0.001"},
      {999.96f, 6, 1, "1000.0"},     // carry into a new digit
      {999.96f, 5, 1, "*****"},
      {9.5f, 2, 0, "**"},
      {2.675f, 5, 2, " 2.67"},       // the float lies below 2.675
      {0.1f, 12, 10, "0.1000000015"},
      {1.0e10f, 15, 2, " 10000000000.00"},
      {1234.567f, 10, 2, "   1234.57"},
      {std::numeric_limits<float>::quiet_NaN(), 5, 1, "  NaN"},
      {-std::numeric_limits<float>::infinity(), 6, 1, "  -Inf"},
  };
  for (const RealCase& c : cases)
    EXPECT_EQ(formatF(c.value, c.w, c.d), c.expected) << c.value << " F" << c.w << "." << c.d;
}

// The mantissa lies from 0.1 up to 1, so 123.456 is 0.123E+03. A carry must be normalised again:
// 0.99996 to three digits is 1.000, written 0.100E+01. The exponent takes four places, so 1.5 with
// three digits needs at least eight characters and fails in seven.
TEST(FormatField, Exponent) {
  const RealCase cases[] = {
      {0.00004f, 14, 8, "0.39999999E-04"},   // the float lies below 4.0E-5
      {-5.0e-5f, 14, 8, "-.49999999E-04"},
      {-5.0e-5f, 15, 8, "-0.49999999E-04"},
      {2.0e8f, 14, 8, "0.20000000E+09"},
      {12345678.0f, 14, 8, "0.12345678E+08"},
      {0.0f, 14, 8, "0.00000000E+00"},
      {-0.0f, 10, 3, " 0.000E+00"},
      {123.456f, 10, 3, " 0.123E+03"},
      {0.99996f, 10, 3, " 0.100E+01"},
      {-1.0e-30f, 10, 3, "-0.100E-29"},
      {3.4028235e38f, 10, 3, " 0.340E+39"},
      {1.4e-45f, 10, 3, " 0.140E-44"},
      {2.675f, 10, 3, " 0.267E+01"},  // rounded from the float, not from 2.675
      {1.5f, 8, 3, ".150E+01"},
      {1.5f, 7, 3, "*******"},
  };
  for (const RealCase& c : cases)
    EXPECT_EQ(formatE(c.value, c.w, c.d), c.expected) << c.value << " E" << c.w << "." << c.d;
}

// The rounded value chooses the form. From 0.1 up to 10**d it is written with d significant digits
// and four blanks where the exponent would stand: 12.345 in G10.3 has two integer digits, so one
// decimal is left. Outside that range the E form is used, except that zero stays fixed. The four
// blanks count in the width, so 1.0 needs eight places and overflows G5.3.
TEST(FormatField, General) {
  const RealCase cases[] = {
      {-1.0f, 10, 3, " -1.00    "},
      {0.0f, 10, 3, "  0.00    "},
      {0.1f, 10, 3, " 0.100    "},
      {0.09996f, 10, 3, " 0.100    "},  // rounds up into the fixed range
      {0.0996f, 10, 3, " 0.996E-01"},
      {12.345f, 10, 3, "  12.3    "},
      {999.4f, 10, 3, "  999.    "},
      {999.6f, 10, 3, " 0.100E+04"},   // rounds up out of the fixed range
      {9.996f, 10, 3, "  10.0    "},
      {1.0e-5f, 10, 3, " 0.100E-04"},
      {-123456.0f, 10, 3, "-0.123E+06"},
      {1.0e30f, 10, 3, " 0.100E+31"},
      {1.0f, 5, 3, "*****"},
  };
  for (const RealCase& c : cases)
    EXPECT_EQ(formatG(c.value, c.w, c.d), c.expected) << c.value << " G" << c.w << "." << c.d;
}

// The exact binary value rounded once, halves away from zero; the expected texts are the
// exact expansions of the floats rounded by an independent decimal arithmetic.
TEST(FormatField, ExactBinaryValueHardCases) {
  struct Case {
    char code;
    float value;
    int w;
    int d;
    const char* expected;
  };
  // The ties are values that binary holds exactly: 0.015625 is 1/64, so at five decimals the rest
  // is exactly half, and rounding to even would give 0.01562 instead of 0.01563.
  const Case cases[] = {
      {'F', 1.15f, 4, 1, " 1.1"},             // 1.1499999761...: its shortest decimal 1.15 would round up
      {'F', 0.015625f, 8, 5, " 0.01563"},     // an exact tie goes away from zero, not to even
      {'F', -0.015625f, 8, 5, "-0.01563"},
      {'F', 8388609.0f, 9, 0, " 8388609."},
      {'F', 16777215.0f, 9, 0, "16777215."},
      {'F', -79.0f, 10, 5, " -79.00000"},
      {'F', 0.0007398f, 11, 8, " 0.00073980"},
      {'F', 0.000244140625f, 14, 11, " 0.00024414063"},
      {'E', 1.15f, 9, 2, " 0.11E+01"},
      {'E', 0.125f, 9, 2, " 0.13E+00"},       // exact tie
      {'E', 25.0f, 8, 1, " 0.3E+02"},         // a tie among the integer digits
      {'E', 16777215.0f, 14, 8, "0.16777215E+08"},
      {'E', 123456789.0f, 14, 8, "0.12345679E+09"},  // the float is 123456792
      {'E', -3.0e20f, 14, 8, "-.30000001E+21"},      // the float is 300000006012263202816
      {'E', 0.0007398f, 14, 8, "0.73979999E-03"},
      {'E', 1.0e-40f, 14, 8, "0.99999461E-40"},      // a subnormal
      {'E', 1.4e-45f, 14, 8, "0.14012985E-44"},      // the smallest subnormal
      {'E', 3.4028235e38f, 14, 8, "0.34028235E+39"},
      {'G', 1.15f, 10, 2, "   1.1    "},
      {'G', 0.95f, 10, 1, "   0.9    "},             // 0.949999988...
  };
  for (const Case& c : cases) {
    // Codes other than F and E go to formatG, so a row with a new code letter needs a branch of
    // its own here.
    const std::string got = c.code == 'F'   ? formatF(c.value, c.w, c.d)
                            : c.code == 'E' ? formatE(c.value, c.w, c.d)
                                            : formatG(c.value, c.w, c.d);
    EXPECT_EQ(got, c.expected) << c.value << " " << c.code << c.w << "." << c.d;
  }
}

// Many random floats against the slow reference: every finite bit pattern for Ew.d, and
// values of moderate size (where decimals show) for Fw.d.
TEST(FormatField, RandomFloatsMatchTheSlowExactReference) {
  // The seed is fixed so that the same build draws the same floats again and a failure can be
  // repeated.
  std::mt19937 random(20240613u);
  std::uniform_int_distribution<uint32_t> bits;
  std::uniform_int_distribution<int> decimals(1, 9);
  std::uniform_int_distribution<int> scale(-40, 40);
  int failures = 0;
  // Stops after about ten failures, so that a broken formatter does not flood the log with
  // thousands of lines.
  for (int n = 0; n < 20000 && failures < 10; ++n) {
    float x = std::bit_cast<float>(bits(random));
    // Zero has no first significant digit to normalise on, and infinities and NaN have no digits
    // at all; the tables above cover them. The F comparison of that round is skipped as well.
    if (!std::isfinite(x) || x == 0.0f) continue;
    const int d = decimals(random);
    const test::ReferenceExponent r = test::referenceExponent(x, d);
    // Two exponent digits are enough for a float: with the mantissa below 1 the exponent runs from
    // -44 to +39. The sign is written apart, hence the absolute value.
    char exponent[16];
    std::snprintf(exponent, sizeof exponent, "E%c%02d", r.exponent < 0 ? '-' : '+', std::abs(r.exponent));
    // Width 0 gives a field without padding that keeps its leading zero, so the reference text can
    // be joined directly: -1.5 with d = 3 is -0.150E+01.
    const std::string expectedE = std::string(x < 0.0f ? "-0." : "0.") + r.digits + exponent;
    if (formatE(x, 0, d) != expectedE) {
      ++failures;
      ADD_FAILURE() << std::hexfloat << x << " E0." << d << ": " << formatE(x, 0, d) << " != " << expectedE;
    }

    // The shift leaves 24 bits, which a float holds exactly, so the cast does not round. Scaling
    // by a power of two puts y at zero or above and below 2**40, which keeps the fixed texts
    // short.
    const float y = std::ldexp(static_cast<float>(bits(random) >> 8), scale(random) - 24);
    // One less than d, so that F is tried with 0 to 8 decimals, including the form that ends in
    // the point.
    const int f = d - 1;
    std::string expectedF = test::referenceFixed(y, f);
    if (formatF(y, 0, f) != expectedF) {
      ++failures;
      ADD_FAILURE() << std::hexfloat << y << " F0." << f << ": " << formatF(y, 0, f) << " != " << expectedF;
    }
  }
}

TEST(FormatField, IntegerAndText) {
  struct IntCase {
    int64_t value;
    int w;
    const char* expected;
  };
  // The smallest int64_t needs all 20 places, and its magnitude does not fit the type, so a
  // formatter that simply negated the value would overflow.
  const IntCase ints[] = {
      {5, 5, "    5"},
      {-12, 3, "-12"},
      {-123, 3, "***"},
      {0, 1, "0"},
      {1234567, 6, "******"},
      {std::numeric_limits<int64_t>::min(), 20, "-9223372036854775808"},
  };
  for (const IntCase& c : ints) EXPECT_EQ(formatI(c.value, c.w), c.expected) << c.value;

  struct TextCase {
    const char* text;
    int w;
    const char* expected;
  };
  // Short text is set to the right, long text keeps its first w characters. Width 0 gives nothing
  // here, while an A without a width in a format takes the whole text, as the layouts below show.
  const TextCase texts[] = {
      {"ab", 5, "   ab"}, {"abcdef", 3, "abc"}, {"abc", 3, "abc"}, {"", 2, "  "}, {"xy", 0, ""},
  };
  for (const TextCase& c : texts) EXPECT_EQ(formatA(c.text, c.w), c.expected) << c.text;
}

TEST(FormatRecords, Layouts) {
  struct Case {
    const char* format;
    std::vector<FormatItem> items;
    std::vector<std::string> expected;
  };
  // Output stops at the first field without an item, and an X just before that field leaves no
  // blanks: five items in (2(1X,I3)) end with a record of four characters. An X at the end of the
  // format does keep its blanks. The quote row expects a single record, since its two adjacent
  // literals are joined. 16777217 is one more than a float can hold exactly, so an integer in an F
  // field must not pass through float.
  const Case cases[] = {
      {"(1X,I5,F10.3)", {3, 2.5f}, {"     3     2.500"}},
      {"1X,I3", {7}, {"   7"}},  // outer parentheses left out
      {"(' Iteration',I3,5X,' Chi**2=',F10.2,' (',F7.3,') ',F7.3)",
       {12, 1234.567f, 1.234f, -0.5f},
       {" Iteration 12      Chi**2=   1234.57 (  1.234)  -0.500"}},
      {"(2X,A20,F18.5)", {"WIDTH", 0.25f}, {"                 WIDTH           0.25000"}},
      {"(' A',/,' B')", {}, {" A", " B"}},
      {"('x',/)", {}, {"x", ""}},          // a closing slash leaves an empty record
      {"(/,1X,'Any key')", {}, {"", " Any key"}},
      {"(2X,'a',3X,'b')", {}, {"  a   b"}},
      {"(' Prompt:',2X)", {}, {" Prompt:  "}},
      {"(1X,I2,3X)", {1, 2}, {"  1   ", "  2   "}},
      {"('it''s',\"q\"\"\")", {}, {"it's" "q\""}},
      {"(3('ab'),2/'c')", {}, {"ababab", "", "c"}},
      {"(2(1X,I3))", {1, 2, 3, 4, 5}, {"   1   2", "   3   4", "   5"}},
      {"(1X,I2,' cm',I2,' mm')", {5}, {"  5 cm"}},  // stops at the first field without an item
      {"(' Title',I5)", {}, {" Title"}},
      {"(' x')", {1, 2}, {" x"}},                  // no field to take the items
      {"(I2,:,' more')", {1}, {" 1"}},
      {"(A,'|',A3,'|',A)", {"abc", "abcdef", ""}, {"abc|abc|"}},
      {"(i3,f6.1)", {4, 1.25f}, {"  4   1.3"}},
      {"(I5.3)", {7}, {"  007"}},
      {"(L2,L2)", {1, 0}, {" T F"}},
      {"(E10.3E2)", {150.0f}, {" 0.150E+03"}},
      {"(5HHello,I2)", {3}, {"Hello 3"}},
      // Items of another kind than the field.
      {"(F8.2)", {3}, {"    3.00"}},
      {"(F10.0)", {16777217}, {" 16777217."}},
      {"(I4)", {2.6f}, {"   3"}},
      {"(F6.2)", {"ab"}, {"    ab"}},
      {"(G10.3)", {5}, {"         5"}},
      {"(A6)", {42}, {"    42"}},
  };
  for (const Case& c : cases) EXPECT_EQ(formatRecords(c.format, c.items), c.expected) << c.format;
}

TEST(FormatRecords, ItemsLeftContinueOnNewRecords) {
  struct Case {
    const char* format;
    int perRecord;
    int lead;
    int width;
    int decimals;
  };
  const Case cases[] = {{"(1X,13F12.3)", 13, 1, 12, 3}, {"(1X,10F7.3)", 10, 1, 7, 3},
                        {"(3X,100F12.3)", 100, 3, 12, 3}};
  for (const Case& c : cases) {
    // One item, a full record, a second record partly filled, and two full ones; the last count
    // shows that no empty record follows when the items run out exactly at the end of the format.
    for (int n : {1, c.perRecord, c.perRecord + 7, 2 * c.perRecord}) {
      std::vector<FormatItem> items;
      std::vector<std::string> expected;
      for (int k = 0; k < n; ++k) {
        // Multiples of 1/8 are exact in binary and have at most three decimals, so snprintf never
        // has to round and its treatment of ties cannot differ from formatRecords.
        float v = static_cast<float>(k + 1) / 8.0f - 1.0f;
        items.emplace_back(v);
        // True at k = 0 as well, so expected has a record before back() is used below.
        if (k % c.perRecord == 0) expected.emplace_back(static_cast<size_t>(c.lead), ' ');
        char field[32];
        std::snprintf(field, sizeof field, "%*.*f", c.width, c.decimals, static_cast<double>(v));
        expected.back() += field;
      }
      EXPECT_EQ(formatRecords(c.format, items), expected) << c.format << " with " << n;
    }
  }
}

TEST(FormatRecords, MalformedFormatsStayBounded) {
  // The nested repeats ask for 10**12 rounds. The one with the empty text writes no characters, so
  // a limit on output size alone would not end it.
  std::vector<std::string> formats = {
      "(",       ")",      "((((",    "(I",      "(F.)",     "('open",  "(-3X)",
      "(,,,)",   "(Q7,I2)", "(0(I2))", "(99999999999I5)",      "(99999(99999()))",
      "(1000000(1000000('x')))",      "(1000000(1000000('')))"};
  // A hundred thousand open parentheses test the nesting depth: a parser that called itself for
  // each one would need that much stack.
  formats.push_back(std::string(100000, '(') + "I2");
  for (const std::string& f : formats) {
    std::vector<std::string> records = formatRecords(f, {1, 2.5f, "t"});
    ASSERT_FALSE(records.empty()) << f;
    size_t total = 0;
    for (const std::string& r : records) total += r.size();
    // The bound is 5242880 characters over all records together.
    EXPECT_LE(total, size_t{5} << 20) << f;
  }
  // The unknown Q7 is passed over without using up an item, so 4 goes to I2.
  EXPECT_EQ(formatRecords("(Q7,I2)", {4}), std::vector<std::string>{" 4"});
}

TEST(FormatInput, ReadI) {
  struct Case {
    const char* record;
    int w;
    bool ok;
    int32_t value;
  };
  const Case cases[] = {
      {"  12", 4, true, 12},
      {"1 2", 3, true, 12},  // blanks inside are ignored
      {"-7", 2, true, -7},
      {"+7", 2, true, 7},
      {" \t 3", 4, true, 3},
      {"    ", 4, true, 0},
      {"", 6, true, 0},
      {"12345678", 3, true, 123},
      {"12abc", 2, true, 12},  // only the first w characters count
      {"2147483647", 10, true, 2147483647},
      {"-2147483648", 11, true, std::numeric_limits<int32_t>::min()},
      {"2147483648", 10, false, 0},
      {"99999999999", 11, false, 0},
      {"1a", 2, false, 0},
      {"-", 1, false, 0},
      {"1-", 2, false, 0},
      {"--1", 3, false, 0},
      {"1.5", 3, false, 0},
      {"\x1b", 6, false, 0},
  };
  for (const Case& c : cases) {
    // No row expects -99, so finding it afterwards proves that a failed read left the caller's
    // variable alone.
    int32_t value = -99;
    EXPECT_EQ(readI(c.record, c.w, value), c.ok) << '"' << c.record << '"';
    EXPECT_EQ(value, c.ok ? c.value : -99) << '"' << c.record << '"';
  }
}

TEST(FormatOutput, WriteFormattedLeavesOnlyTheLastRecordOpen) {
  // mkdtemp writes the final name over the X characters, so this must be a writable array and not
  // a pointer to a literal.
  char dir[] = "/tmp/qfv-format-XXXXXX";
  ASSERT_NE(mkdtemp(dir), nullptr);
  std::string path = std::string(dir) + "/out.txt";
  connect(7, std::make_unique<TextFileUnit>(path, false));
  // The false leaves the second record open, so the X written next lands on the same line, and the
  // true there ends it.
  EXPECT_TRUE(writeFormatted(7, "(1X,I3,/,1X,I3)", {1, 2}, false));
  EXPECT_TRUE(writeRecord(7, "X", true));
  EXPECT_TRUE(writeFormatted(7, "(1X,2I3)", {3, 4, 5}));
  EXPECT_TRUE(close(7));
  std::string data;
  // Read only after close, when the unit has handed everything over to the file.
  ASSERT_TRUE(readWholeFile(path, data));
  EXPECT_EQ(data, "   1\r\n   2X\r\n   3  4\r\n   5\r\n");
  EXPECT_FALSE(writeFormatted(7, "(I3)", {1}));  // unit no longer connected
  std::remove(path.c_str());
  // A directory can be removed only when empty, so the file goes first.
  std::remove(dir);
}

}  // namespace
}  // namespace qfv::io
