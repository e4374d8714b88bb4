#pragma once
// Fixed-field records in the Fortran edit-descriptor notation the program's files and
// screens use: Iw, Fw.d, Ew.d, Gw.d, Aw, A, nX, "/", 'literal', repeat counts rFw.d and
// groups r(...). A record that runs out of descriptors while items remain continues on a
// new record with the same descriptors; a value that does not fit fills its field with "*".
#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

namespace qfv::io {

struct FormatItem {
  enum class Kind { kInt, kReal, kText };
  Kind kind;
  int64_t i = 0;
  float r = 0.0f;
  std::string t;
  FormatItem(int v) : kind(Kind::kInt), i(v) {}          // NOLINT: implicit by design
  FormatItem(long v) : kind(Kind::kInt), i(v) {}         // NOLINT
  FormatItem(long long v) : kind(Kind::kInt), i(v) {}    // NOLINT
  FormatItem(float v) : kind(Kind::kReal), r(v) {}       // NOLINT
  FormatItem(double v) : kind(Kind::kReal), r(static_cast<float>(v)) {}  // NOLINT
  FormatItem(const char* v) : kind(Kind::kText), t(v) {}  // NOLINT
  FormatItem(std::string_view v) : kind(Kind::kText), t(v) {}  // NOLINT
  FormatItem(const std::string& v) : kind(Kind::kText), t(v) {}  // NOLINT
};

// The records the format produces for the items, e.g. formatRecords("(1X,I5,F10.3)", {3, 2.5f}).
std::vector<std::string> formatRecords(std::string_view format, const std::vector<FormatItem>& items);
// Writes those records to a unit; with advance false the last record stays open.
bool writeFormatted(int unit, std::string_view format, const std::vector<FormatItem>& items,
                    bool advance = true);

// Single fields.
std::string formatI(int64_t value, int w);
std::string formatF(float value, int w, int d);
std::string formatE(float value, int w, int d);
std::string formatG(float value, int w, int d);
std::string formatA(std::string_view text, int w);

// Iw on input: an integer from the first w characters of the record (blanks ignored, an
// all-blank field is 0). False when the field holds anything else.
bool readI(std::string_view record, int w, int32_t& value);

}  // namespace qfv::io
