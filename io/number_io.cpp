// The number reader of every numeric prompt and the shortest-form number writer.
#include <cmath>
#include <string>

#include "io/number_io.h"
#include "io/format.h"
#include "io/unit.h"

namespace qfv {

namespace {

constexpr size_t kLineLength = 40;
constexpr int kMaxExponent = 1000;  // keeps a run of exponent digits from overflowing

bool isBlank(char c) { return c == ' ' || c == '\t'; }
bool isDigit(char c) { return c >= '0' && c <= '9'; }

// Exponent form of 14 characters with 8 significant digits: 0.dddddddd E+xx, the sign of a
// negative value in place of the 0.
std::string formatE14(float x) {
  if (!std::isfinite(x)) return std::string(14, '*');
  return io::formatE(x, 14, 8);
}

// The shown characters of the middle range: what F18.8 shows of the value rounded half away
// from zero to d decimals, exactly from its binary value, without trailing zeros or a bare
// point. A negative value keeps its sign even when it rounds to zero.
std::string middleForm(float x, int decimals) {
  const int d = decimals < 0 ? 0 : (decimals > 8 ? 8 : decimals);
  std::string shown = io::formatF(std::fabs(x), 0, d);
  while (d > 0 && shown.back() == '0') shown.pop_back();
  if (shown.back() == '.') shown.pop_back();
  if (x < 0.0f) shown.insert(shown.begin(), '-');
  return shown;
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
    } else if (c == 'E' || c == 'D' || c == 'e' || c == 'd') {  // exponent letters in either case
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
