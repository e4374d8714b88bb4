/*
 * Converts single values to fixed-width text and reads integers back. Finite reals go through
 * toDecimal, which yields their exact decimal digits, and roundTo, which shortens them; fieldF and
 * fieldE lay out the result, and fieldG picks between the two. fit or stars then settles the
 * width. Rounding on exact digit strings means that a true half can be told from a near one.
 */
#include <algorithm>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <string_view>

#include "io/format.h"
#include "io/format_fields.h"

namespace qfv::io {

namespace detail {

namespace {

// A finite value as 0.D1D2D3... x 10^exp10 with the exact decimal digits of its binary value.
struct Decimal {
  bool negative = false;
  // Trailing zeros are dropped as well: 100 is held as 1 with exp10 3, and 12.5 as 125 with exp10
  // 2.
  std::string digits;  // no leading zero; empty for zero
  int exp10 = 0;
};

// The decimals of a finite value's exact expansion: m / 2^k with m odd has exactly k of them.
int exactDecimals(double a) {
  int binaryExponent = 0;
  const double fraction = std::frexp(a, &binaryExponent);  // a = fraction x 2^binaryExponent
  const auto mantissa = static_cast<uint64_t>(std::ldexp(fraction, 53));
  // For 0.0625, frexp gives 0.5 x 2^-3, the mantissa is 2^52 with 52 trailing zero bits, and e =
  // -3 - 53 + 52 = -4, hence four decimals.
  const int e = binaryExponent - 53 + std::countr_zero(mantissa);
  return e < 0 ? -e : 0;
}

// The exact expansion comes from to_chars with just as many decimals as it has, so nothing
// is rounded on the way (a float has at most 149 decimals, a double 1074).
Decimal toDecimal(double v) {
  Decimal x;
  x.negative = std::signbit(v);
  const double a = std::fabs(v);
  // Zero leaves early, because the code below relies on finding a non-zero digit.
  if (a == 0.0) return x;
  // Holds both extremes: 309 integer digits, or 1074 decimals after "0.".
  char buf[1400];
  const auto res = std::to_chars(buf, buf + sizeof buf, a, std::chars_format::fixed, exactDecimals(a));
  const std::string_view text(buf, static_cast<size_t>(res.ptr - buf));
  const size_t point = std::min(text.find('.'), text.size());
  const std::string_view whole = text.substr(0, point);
  const std::string_view decimals = point < text.size() ? text.substr(point + 1) : std::string_view();
  if (whole != "0") {
    x.digits.assign(whole);
    x.digits.append(decimals);
    x.exp10 = static_cast<int>(whole.size());
  } else {
    // Zeros after the point lower the exponent: 0.0625 has the decimals 0625, so first is 1 and
    // exp10 becomes -1.
    const size_t first = decimals.find_first_not_of('0');
    x.digits.assign(decimals.substr(first));
    x.exp10 = -static_cast<int>(first);
  }
  while (x.digits.back() == '0') x.digits.pop_back();
  return x;
}

// Keeps `keep` significant digits, halves rounded away from zero; a carry out of the first
// digit raises exp10 and leaves keep + 1 digits.
void roundTo(Decimal& x, int keep) {
  // A negative count means the value is too small to reach the last shown place: 0.004 with one
  // decimal has exp10 -2 and keep -1, and becomes zero.
  if (keep < 0) {
    x.digits.clear();
    return;
  }
  size_t k = static_cast<size_t>(keep);
  // One digit decides, because the digits are exact. With keep 0 the first digit still counts:
  // 0.75 without decimals becomes 1 with exp10 1.
  bool up = k < x.digits.size() && x.digits[k] >= '5';
  x.digits.resize(k, '0');
  if (!up) return;
  // Carries through nines: 9.96875 kept to two digits goes from 99 to 00, gains a leading 1 and
  // ends as 100 with exp10 2, that is 10.0.
  size_t i = k;
  while (i > 0 && x.digits[i - 1] == '9') x.digits[--i] = '0';
  if (i > 0) {
    ++x.digits[i - 1];
  } else {
    x.digits.insert(x.digits.begin(), '1');
    ++x.exp10;
  }
}

bool allZero(const std::string& s) { return s.find_first_not_of('0') == std::string::npos; }

std::string fit(const std::string& s, int w) {
  if (w <= 0) return s;
  if (static_cast<int>(s.size()) > w) return stars(w);
  return std::string(static_cast<size_t>(w) - s.size(), ' ') + s;
}

// NaN and infinities are named rather than hidden behind asterisks.
std::string nonFinite(double v, int w) {
  std::string s = std::isnan(v) ? "NaN" : (v < 0 ? "-Inf" : "Inf");
  return fit(s, w);
}

}  // namespace

std::string stars(int w) { return std::string(static_cast<size_t>(w > 0 ? w : 1), '*'); }

std::string fieldI(int64_t value, int w, int minDigits) {
  // Negating in unsigned arithmetic also gives the right magnitude for the smallest int64_t, whose
  // negative does not fit the signed type.
  uint64_t mag = value < 0 ? 0 - static_cast<uint64_t>(value) : static_cast<uint64_t>(value);
  std::string digits = std::to_string(mag);
  if (minDigits > 0 && digits.size() < static_cast<size_t>(minDigits))
    digits.insert(0, static_cast<size_t>(minDigits) - digits.size(), '0');
  return fit(value < 0 ? "-" + digits : digits, w);
}

std::string fieldF(double value, int w, int d) {
  if (!std::isfinite(value)) return nonFinite(value, w);
  if (d < 0) d = 0;
  Decimal x = toDecimal(value);
  // exp10 digits stand before the point and d after it, so their sum is the number to keep.
  if (!x.digits.empty()) roundTo(x, x.exp10 + d);
  std::string intPart;
  std::string frac;
  if (x.exp10 > 0 && !x.digits.empty()) {
    // Rounding leaves exp10 + d digits, even after a carry, which raises exp10 and the length by
    // one each, so this cut stays inside the string.
    intPart = x.digits.substr(0, static_cast<size_t>(x.exp10));
    frac = x.digits.substr(static_cast<size_t>(x.exp10));
  } else if (!x.digits.empty()) {
    frac = std::string(static_cast<size_t>(-x.exp10), '0') + x.digits;
  }
  frac.resize(static_cast<size_t>(d), '0');
  // The sign follows what is shown: -0.001 with two decimals gives 0.00, not -0.00.
  bool zero = allZero(intPart) && allZero(frac);
  std::string sign = x.negative && !zero ? "-" : "";
  std::string s = sign + (intPart.empty() ? "0" : intPart) + "." + frac;
  // Below 1 the leading zero is optional; it goes first when the field is too narrow.
  if (w > 0 && static_cast<int>(s.size()) > w && intPart.empty() && d > 0)
    s = sign + "." + frac;
  return fit(s, w);
}

std::string fieldE(double value, int w, int d, char letter) {
  if (!std::isfinite(value)) return nonFinite(value, w);
  if (d < 0) d = 0;
  Decimal x = toDecimal(value);
  int shown = d > 0 ? d : 1;
  std::string mantissa;
  int exponent = 0;
  if (!x.digits.empty()) {
    roundTo(x, shown);
    // A carry leaves one digit too many, a zero: 999.75 with d = 3 becomes 1000 with exp10 4 and
    // is cut to give 0.100E+04.
    x.digits.resize(static_cast<size_t>(shown), '0');
    mantissa = x.digits;
    exponent = x.exp10;
  } else {
    mantissa = std::string(static_cast<size_t>(shown), '0');
  }
  if (d == 0) mantissa.clear();
  int absExp = std::abs(exponent);
  char expText[16];
  // A three-digit exponent drops the letter, so both forms take four columns: E+02 and +100.
  if (absExp <= 99)
    std::snprintf(expText, sizeof expText, "%c%c%02d", letter, exponent < 0 ? '-' : '+', absExp);
  else if (absExp <= 999)
    std::snprintf(expText, sizeof expText, "%c%03d", exponent < 0 ? '-' : '+', absExp);
  else
    return stars(w);
  bool zero = x.digits.empty() || allZero(x.digits);
  std::string sign = x.negative && !zero ? "-" : "";
  std::string s = sign + "0." + mantissa + expText;
  if (w > 0 && static_cast<int>(s.size()) > w) s = sign + "." + mantissa + expText;
  return fit(s, w);
}

// A non-zero value that, rounded to d digits, lies from 0.1 to below 10^d takes fixed form,
// otherwise exponent form. 12.5 in G10.3 has k = 2, so fieldF gets width 6 and one decimal, and
// four blanks fill the place of the exponent.
std::string fieldG(double value, int w, int d) {
  if (!std::isfinite(value)) return nonFinite(value, w);
  const std::string gap = "    ";
  // -1 marks a width with no room beside the four blanks; 0 keeps the width free.
  int fixedWidth = w > 0 ? (w > 4 ? w - 4 : -1) : 0;
  if (value == 0.0) {
    if (fixedWidth < 0) return stars(w);
    std::string f = fieldF(0.0, fixedWidth, d > 1 ? d - 1 : 0);
    return f.front() == '*' ? stars(w) : f + gap;
  }
  if (d >= 1) {
    Decimal x = toDecimal(value);
    roundTo(x, d);
    // Taken after rounding, because a carry can change the form: 999.75 with d = 3 rounds to 1000,
    // k is 4, and exponent form is used.
    int k = x.exp10;  // 10^(k-1) <= |value| < 10^k after rounding to d digits
    if (k >= 0 && k <= d) {
      if (fixedWidth < 0) return stars(w);
      // Starts again from value, not from the rounded x, so the shown digits are rounded only
      // once.
      std::string f = fieldF(value, fixedWidth, d - k);
      return f.front() == '*' ? stars(w) : f + gap;
    }
  }
  return fieldE(value, w, d);
}

std::string fieldL(bool value, int w) { return fit(value ? "T" : "F", w); }

}  // namespace detail

std::string formatI(int64_t value, int w) { return detail::fieldI(value, w); }
// Widening a float to double is exact, so the digits shown are those of the float itself.
std::string formatF(float value, int w, int d) { return detail::fieldF(value, w, d); }
std::string formatE(float value, int w, int d) { return detail::fieldE(value, w, d); }
std::string formatG(float value, int w, int d) { return detail::fieldG(value, w, d); }

// Only a negative width means natural length here; 0 gives an empty text. Width 5 sets abc behind
// two blanks, and width 2 keeps ab.
std::string formatA(std::string_view text, int w) {
  if (w < 0) return std::string(text);
  size_t width = static_cast<size_t>(w);
  if (text.size() >= width) return std::string(text.substr(0, width));
  return std::string(width - text.size(), ' ') + std::string(text);
}

// value is written only on success. Blanks are skipped even between digits, so "1 2" reads as 12.
bool readI(std::string_view record, int w, int32_t& value) {
  std::string_view field = record.substr(0, w > 0 ? std::min(record.size(), size_t(w)) : 0);
  bool sign = false;
  bool negative = false;
  bool digits = false;
  int64_t v = 0;
  for (char c : field) {
    if (c == ' ' || c == '\t') continue;  // blanks carry no value
    if (c == '+' || c == '-') {
      if (sign || digits) return false;
      sign = true;
      negative = c == '-';
      continue;
    }
    if (c < '0' || c > '9') return false;
    digits = true;
    v = v * 10 + (c - '0');
    // The limit is one above the largest int32_t so that -2147483648 passes; the same magnitude
    // without a minus is refused below. Testing at each digit also keeps v from overflowing.
    if (v > int64_t{std::numeric_limits<int32_t>::max()} + 1) return false;
  }
  if (!digits) {
    if (sign) return false;
    value = 0;
    return true;
  }
  if (negative) v = -v;
  if (v > std::numeric_limits<int32_t>::max()) return false;
  value = static_cast<int32_t>(v);
  return true;
}

}  // namespace qfv::io
