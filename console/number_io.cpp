// The number reader of every numeric prompt and the shortest-form number writer.
#include <charconv>
#include <cmath>
#include <cstdio>
#include <string>

#include "console/widgets.h"
#include "io/unit.h"

namespace qfv {

namespace {

constexpr size_t kLineLength = 40;
constexpr int kMaxExponent = 1000;  // keeps a run of exponent digits from overflowing

bool isBlank(char c) { return c == ' ' || c == '\t'; }
bool isDigit(char c) { return c >= '0' && c <= '9'; }

// Adds one unit in the last place of a string of decimal digits; true when it overflows.
bool incrementDigits(std::string& digits) {
  int i = static_cast<int>(digits.size()) - 1;
  while (i >= 0 && digits[static_cast<size_t>(i)] == '9') digits[static_cast<size_t>(i--)] = '0';
  if (i < 0) return true;
  ++digits[static_cast<size_t>(i)];
  return false;
}

// Exponent form of 14 characters with 8 significant digits: 0.dddddddd E+xx, the sign of a
// negative value in place of the 0. Digits come from the shortest decimal of the float.
std::string formatE14(float x) {
  if (!std::isfinite(x)) return std::string(14, '*');
  char buf[48];
  auto res = std::to_chars(buf, buf + sizeof buf, std::fabs(x), std::chars_format::scientific);
  std::string sci(buf, res.ptr);  // d[.ddd]e[+-]xx
  const size_t e = sci.find('e');
  std::string digits;
  for (size_t i = 0; i < e; ++i)
    if (sci[i] != '.') digits += sci[i];
  int exponent = std::atoi(sci.c_str() + e + 1) + 1;
  digits.resize(9, '0');
  const bool roundUp = digits[8] >= '5';
  digits.resize(8);
  if (roundUp && incrementDigits(digits)) {
    digits = "10000000";
    ++exponent;
  }
  char out[32];
  std::snprintf(out, sizeof out, "%s.%sE%c%02d", x < 0.0f ? "-" : "0", digits.c_str(), exponent < 0 ? '-' : '+',
                exponent < 0 ? -exponent : exponent);
  return out;
}

// Fixed form of 18 columns with 8 decimals, the point in column 10, rounded half away from
// zero from the shortest decimal of the float.
std::string formatF18(float x) {
  if (!std::isfinite(x)) return std::string(18, '*');
  char buf[80];
  auto res = std::to_chars(buf, buf + sizeof buf, std::fabs(x), std::chars_format::fixed);
  std::string fixed(buf, res.ptr);
  const size_t point = fixed.find('.');
  std::string intPart = point == std::string::npos ? fixed : fixed.substr(0, point);
  std::string frac = point == std::string::npos ? std::string() : fixed.substr(point + 1);
  frac.resize(9, '0');
  std::string kept = intPart + frac.substr(0, 8);
  if (frac[8] >= '5' && incrementDigits(kept)) kept.insert(kept.begin(), '1');
  std::string body = kept.substr(0, kept.size() - 8) + "." + kept.substr(kept.size() - 8);
  const bool negative = x < 0.0f && kept.find_first_not_of('0') != std::string::npos;
  if (negative) body.insert(body.begin(), '-');
  if (body.size() > 18) return std::string(18, '*');
  return std::string(18 - body.size(), ' ') + body;
}

// The shown characters of the middle range, empty when nothing remains.
std::string middleForm(float x, int decimals) {
  const int d = decimals < 0 ? 0 : (decimals > 8 ? 8 : decimals);
  float r = 1.0f;
  for (int i = 0; i < d; ++i) r = r / 10.0f;
  r = r / 2.0f;
  x = x >= 0.0f ? x + r : x - r;
  const std::string field = formatF18(x);
  // Columns are 1-based below: column k is field[k - 1].
  int first = 10;
  for (int k = 1; k <= 9; ++k)
    if (field[k - 1] != ' ') {
      first = k;
      break;
    }
  int last = 10 + d;
  if (d > 0)
    while (last > 10 && field[last - 1] == '0') --last;
  if (d == 0 || last == 10) last = 9;
  if (last < first) return {};
  return field.substr(static_cast<size_t>(first - 1), static_cast<size_t>(last - first + 1));
}

// Appends text to the unit's open record. On the console a closed record takes its first
// character as carriage control, so a new record there starts with a blank control.
bool appendOpen(int unit, const std::string& text) {
  io::Unit* u = io::unit(unit);
  if (!u) return false;
  if (unit == io::kConsole && !io::console().recordOpen()) return u->writeRecord(" " + text, false);
  return u->writeRecord(text, false);
}

}  // namespace

bool parseNumber(std::string_view line, float& value, bool keepIfEmpty) {
  std::string s(line.substr(0, kLineLength));
  s.resize(kLineLength, ' ');

  bool allBlank = true;
  for (char c : s)
    if (!isBlank(c)) allBlank = false;
  if (allBlank && keepIfEmpty) return true;

  bool leading = true;
  bool negative = false;
  bool point = false;
  float m = 0.0f;
  float f = 1.0f;
  size_t i = 0;
  bool exponent = false;
  for (; i < kLineLength; ++i) {
    const char c = s[i];
    if (isBlank(c)) {
      if (leading) continue;
      break;
    }
    if (c == '+') {
      if (!leading) break;
      leading = false;
    } else if (c == '-') {
      if (!leading) break;
      negative = true;
      leading = false;
    } else if (c == '.') {
      if (point) break;
      point = true;
      f = 1.0f;
    } else if (c == 'E' || c == 'D') {
      if (m != 0.0f) exponent = true;
      break;
    } else if (isDigit(c)) {
      leading = false;
      const float digit = static_cast<float>(c - '0');
      if (!point) {
        m = 10.0f * m + digit;
      } else {
        f = f / 10.0f;
        m = m + digit * f;
      }
    } else {
      break;
    }
  }

  if (exponent) {
    leading = true;
    bool minus = false;
    int e = 0;
    for (++i; i < kLineLength; ++i) {
      const char c = s[i];
      if (c == '+' && leading) continue;
      if (c == '-' && leading) {
        minus = true;
        leading = false;
      } else if (isDigit(c)) {
        leading = false;
        e = 10 * e + (c - '0');
        if (e > kMaxExponent) e = kMaxExponent;
      } else {
        break;
      }
    }
    if (e >= 1 && e <= 39) {
      float power = 1.0f;
      for (int k = 0; k < e; ++k) power = power * 10.0f;
      m = minus ? m / power : m * power;
    }
  }

  if (negative) m = -m;
  // A number beyond the single-precision range is refused, not stored as infinity.
  if (leading || !std::isfinite(m)) return false;
  value = m == 0.0f ? 0.0f : m;
  return true;
}

void readNumber(float& value, bool keepIfEmpty, int unit, bool& error) {
  error = false;
  std::string line;
  if (!io::readRecord(unit, line)) {
    error = true;
    return;
  }
  error = !parseNumber(line, value, keepIfEmpty);
}

std::string formatShortestNumber(float value, int decimals) {
  const float a = std::fabs(value);
  if (value == 0.0f) return "0";
  if (!(a < 1.0e8f) || a < 1.0e-4f) return formatE14(value);
  std::string shown = middleForm(value, decimals);
  return shown.empty() ? "0" : shown;
}

void writeNumber(int unit, float value, int decimals, bool leadingBlank, bool endLine, bool& error) {
  bool ok = true;
  // The leading blank is the carriage control of a new console record, or a visible blank.
  if (leadingBlank) ok = io::writeRecord(unit, " ", false) && ok;
  const float a = std::fabs(value);
  bool freeForm = false;
  if (value == 0.0f || !(a < 1.0e8f) || a < 1.0e-4f) {
    ok = appendOpen(unit, formatShortestNumber(value, decimals)) && ok;
  } else {
    const std::string shown = middleForm(value, decimals);
    if (shown.empty()) {
      ok = appendOpen(unit, "0") && ok;
    } else if (leadingBlank) {
      for (char c : shown) ok = appendOpen(unit, std::string(1, c)) && ok;
    } else {
      ok = io::writeRecord(unit, " " + shown, true) && ok;
      freeForm = true;
    }
  }
  if (endLine) {
    ok = io::writeRecord(unit, "", true) && ok;
  } else if (!freeForm && unit != io::kConsole && io::unit(unit)) {
    // A file keeps no record open between writes: the next write starts a line of its own.
    ok = io::writeRecord(unit, "", true) && ok;
  }
  error = !ok;
}

}  // namespace qfv
