// The entry writer's scalars against the JSON library's own dump of the same values: every
// double, integer, boolean and string must come out as the library writes it.
#include <gtest/gtest.h>

#include <bit>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/json_layout.h"

namespace qfv::batch {
namespace {

using nlohmann::ordered_json;

std::string laidOut(double v) {
  std::string out;
  JsonLayout j(out, 0);
  j.number(v);
  j.finish();
  return out;
}

template <typename T>
std::string laidOutScalar(const T& v) {
  std::string out;
  JsonLayout j(out, 0);
  j.scalar(v);
  j.finish();
  return out;
}

std::string libraryDump(const ordered_json& v) { return v.dump(2, ' ', false, ordered_json::error_handler_t::replace); }

// Finite doubles as the library writes them; not finite as null.
std::string expected(double v) { return std::isfinite(v) ? libraryDump(ordered_json(v)) : "null"; }

TEST(JsonLayout, DoublesAreTheLibrarysTextForEdgeAndRandomValues) {
  std::vector<double> edges = {0.0,
                               -0.0,
                               1.0,
                               -1.0,
                               0.1,
                               1.0 / 3.0,
                               DBL_MIN,
                               DBL_MAX,
                               -DBL_MAX,
                               std::numeric_limits<double>::denorm_min(),
                               -std::numeric_limits<double>::denorm_min(),
                               std::nextafter(DBL_MIN, 0.0),
                               0.30000000000000004,
                               9007199254740992.0,
                               9007199254740993.0,
                               123456789012345678.0,
                               5e-324,
                               2.2250738585072009e-308,
                               1.7976931348623157e308,
                               4.9406564584124654e-324,
                               std::numeric_limits<double>::quiet_NaN(),
                               std::numeric_limits<double>::infinity(),
                               -std::numeric_limits<double>::infinity()};
  // Powers of ten and their neighbours, integers and the range where the library changes from
  // fixed to exponent form.
  for (int e = -325; e <= 308; ++e) {
    const double p = std::pow(10.0, e);
    edges.insert(edges.end(), {p, std::nextafter(p, 0.0), std::nextafter(p, HUGE_VAL), -p});
  }
  for (double x = 1e15; x <= 1e17; x *= 1.37) edges.insert(edges.end(), {x, std::floor(x), std::floor(x) + 1.0});
  for (int k = -2000; k <= 2000; ++k) edges.push_back(static_cast<double>(k));
  for (int k = 1; k <= 64; ++k) edges.push_back(std::ldexp(1.0, k) - 1.0);
  for (const double v : edges) ASSERT_EQ(laidOut(v), expected(v)) << std::bit_cast<uint64_t>(v);
  // One writer for all of them, each twice and again after others: what it remembers of the
  // doubles before is the same text.
  std::string many, manyExpected;
  {
    JsonLayout j(many, 0);
    j.beginArray();
    for (int pass = 0; pass < 2; ++pass)
      for (size_t k = 0; k < edges.size(); ++k)
        for (const double v : {edges[k], edges[k], edges[(k * 7) % edges.size()]}) {
          j.item();
          j.number(v);
          manyExpected += (manyExpected.empty() ? "[\n  " : ",\n  ") + expected(v);
        }
    j.endArray();
  }
  ASSERT_EQ(many, manyExpected + "\n]");

  // Any bit pattern (subnormals, every exponent); values with all 17 digits; floats widened,
  // as the fits' values are.
  std::mt19937_64 random(20270103);
  std::uniform_real_distribution<double> unit(-1.0, 1.0);
  std::uniform_int_distribution<int> exponent(-30, 30);
  for (int k = 0; k < 1000000; ++k) {
    const double bits = std::bit_cast<double>(random());
    ASSERT_EQ(laidOut(bits), expected(bits)) << std::bit_cast<uint64_t>(bits);
    const double typical = unit(random) * std::pow(10.0, exponent(random));
    ASSERT_EQ(laidOut(typical), expected(typical)) << std::bit_cast<uint64_t>(typical);
    const double widened = static_cast<float>(typical);
    ASSERT_EQ(laidOut(widened), expected(widened)) << std::bit_cast<uint64_t>(widened);
  }
}

TEST(JsonLayout, IntegersBooleansAndStringsAreTheLibrarysText) {
  for (const int64_t v : {int64_t{0}, int64_t{-1}, int64_t{7}, int64_t{-2147483648LL}, std::numeric_limits<int64_t>::min(),
                          std::numeric_limits<int64_t>::max()})
    EXPECT_EQ(laidOutScalar(v), libraryDump(ordered_json(v)));
  for (const int v : {0, -5, 513, std::numeric_limits<int>::min()}) EXPECT_EQ(laidOutScalar(v), libraryDump(ordered_json(v)));
  for (const size_t v : {size_t{0}, size_t{1}, std::numeric_limits<size_t>::max()})
    EXPECT_EQ(laidOutScalar(v), libraryDump(ordered_json(v)));
  EXPECT_EQ(laidOutScalar(true), "true");
  EXPECT_EQ(laidOutScalar(false), "false");
  EXPECT_EQ(laidOutScalar(0.25f), libraryDump(ordered_json(0.25f)));
  // Plain text, each kind of escape, code 127, valid and broken UTF-8, an empty string.
  const std::vector<std::string> texts = {"",           "FE-FOIL.ASC",   "a \"quoted\" name", "back\\slash",
                                          "tab\tline\n", "bell\x07 nul", std::string("\0x", 2),  "del\x7f",
                                          "\xc3\xa9t\xc3\xa9", "broken \xff\xfe", "cut \xe2\x82",     "/path/with spaces/x.asc"};
  for (const std::string& t : texts) {
    EXPECT_EQ(laidOutScalar(t), libraryDump(ordered_json(t))) << t;
    EXPECT_EQ(laidOutScalar(t.c_str()), libraryDump(ordered_json(t.c_str()))) << t;
  }
}


// Nesting, empty values, a value the library lays out in the middle, a long string and more
// text than the writer holds at once: the layout of the library's indented dump, in order.
TEST(JsonLayout, ValuesLaidOutInPlaceAreTheLibrarysDumpInOrder) {
  ordered_json whole = ordered_json::object();
  std::string out = "    ";
  {
    JsonLayout j(out, 4);
    j.beginObject();
    j.key("empty");
    j.beginArray();
    j.endArray();
    whole["empty"] = ordered_json::array();
    j.key("none");
    j.beginObject();
    j.endObject();
    whole["none"] = ordered_json::object();
    j.key("built");
    const ordered_json built = {{"method", "residual"}, {"copies", 20}, {"values", {1.5, -0.0, 3}}};
    j.scalar(built);
    whole["built"] = built;
    // A key of any text (a metadata column's name) amid the others.
    const std::string column = "T \"sample\" \xc2\xb0" "C";
    j.key(column);
    j.number(4.2);
    whole[column] = 4.2;
    j.key("long");
    const std::string longText(20000, 'q');
    j.scalar(longText);
    whole["long"] = longText;
    j.key("rows");
    j.beginArray();
    ordered_json rows = ordered_json::array();
    for (int k = 0; k < 600; ++k) {
      j.item();
      j.beginObject();
      j.key("index");
      j.scalar(k);
      j.key("value");
      j.number(k / 7.0);
      j.key("fixed");
      j.scalar(k % 2 == 0);
      j.endObject();
      rows.push_back({{"index", k}, {"value", k / 7.0}, {"fixed", k % 2 == 0}});
    }
    j.endArray();
    whole["rows"] = rows;
    j.endObject();
  }
  // The library's dump of the whole as an element of a list, indented by four.
  std::string expected = ordered_json::array({whole}).dump(2, ' ', false, ordered_json::error_handler_t::replace);
  expected = expected.substr(2, expected.size() - 4);
  std::string indented;
  for (size_t at = 0; at < expected.size();) {
    const size_t end = std::min(expected.find('\n', at), expected.size());
    indented += "  " + expected.substr(at, end - at) + (end < expected.size() ? "\n" : "");
    at = end + 1;
  }
  EXPECT_GT(out.size(), size_t{40000});
  EXPECT_EQ(out, indented);
}

}  // namespace
}  // namespace qfv::batch
