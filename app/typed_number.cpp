/*
 * Scans the text against the allowed shape, raises the exponent letter to a capital, and then lets
 * parseNumber have the last word, so 1.5d-3 comes out as 1.5D-3.
 */
#include "app/typed_number.h"
#include "dialogs/working_forms.h"

#include <cctype>

#include "console/widgets.h"

namespace qfv::batch {

namespace {
// The reader looks at 40 characters of a line.
constexpr size_t kNumberLength = 40;
bool digit(char c) { return std::isdigit(static_cast<unsigned char>(c)) != 0; }
}  // namespace

bool typedNumber(const std::string& text, std::string& typed) {
  if (text.empty() || text.size() > kNumberLength) return false;
  std::string t = text;
  size_t i = 0;
  if (t[i] == '+' || t[i] == '-') ++i;
  size_t digits = 0;
  while (i < t.size() && digit(t[i])) ++i, ++digits;
  if (i < t.size() && t[i] == '.') {
    ++i;
    while (i < t.size() && digit(t[i])) ++i, ++digits;
  }
  // Digits on both sides of the point count together: "5." and ".5" pass, a lone sign or point
  // does not.
  if (digits == 0) return false;
  if (i < t.size() && (t[i] == 'e' || t[i] == 'E' || t[i] == 'd' || t[i] == 'D')) {
    t[i] = static_cast<char>(std::toupper(static_cast<unsigned char>(t[i])));
    ++i;
    if (i < t.size() && (t[i] == '+' || t[i] == '-')) ++i;
    size_t exponentDigits = 0;
    while (i < t.size() && digit(t[i])) ++i, ++exponentDigits;
    if (exponentDigits == 0) return false;
  }
  if (i != t.size()) return false;
  float value = 0.0f;
  if (!parseNumber(t, value, false)) return false;
  // Written only on success; a refused text leaves the caller's string as it was.
  typed = t;
  return true;
}

}  // namespace qfv::batch
