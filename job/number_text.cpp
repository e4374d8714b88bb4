#include "job/number_text.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <iterator>

namespace qfv::batch {

// printf's %.Nf, %.Ng and %.Ne of a finite value, appended: std::to_chars writes the same
// characters (it is defined as printf in the C locale) without printf's stream machinery,
// which took most of the time a line of a series costs.
void appendChars(std::string& out, double v, std::chars_format form, int precision) {
  char s[400];  // %.12f of the largest double
  const std::to_chars_result r = std::to_chars(s, s + sizeof s, v, form, precision);
  out.append(s, r.ptr);
}
void appendFixed(std::string& out, double v, int decimals) { appendChars(out, v, std::chars_format::fixed, decimals); }
void appendSeven(std::string& out, double v) { appendChars(out, v, std::chars_format::general, 7); }

// 10^k: up to 10^22 an exact double, down to 10^-22 the correctly rounded quotient of two
// (pow gives the same); beyond, pow's.
double powerOfTen(int k) {
  static constexpr double kExact[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,  1e9,  1e10, 1e11,
                                      1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};
  constexpr int kLast = static_cast<int>(std::size(kExact)) - 1;
  if (k >= 0 && k <= kLast) return kExact[k];
  if (k < 0 && k >= -kLast) return 1.0 / kExact[-k];
  return std::pow(10.0, k);
}

void appendRounded(std::string& out, double value, double error) {
  if (!std::isfinite(value)) {
    char text[32];
    std::snprintf(text, sizeof text, "%g", value);
    out += text;
    return;
  }
  if (!std::isfinite(error)) {
    appendSeven(out, value);
    out += " \u00b1 undefined";
    return;
  }
  error = std::fabs(error);
  // An error lost in the value's own rounding says nothing of its precision.
  if (!(error > std::fabs(value) * 1.0E-7) || error == 0.0) {
    appendSeven(out, value);
    out += " \u00b1 0";
    return;
  }
  int exponent = static_cast<int>(std::floor(std::log10(error)));
  // Two significant digits: 0.0995 rounds to 0.10, one decade up.
  if (std::round(error / powerOfTen(exponent - 1)) >= 100.0) ++exponent;
  const int decimals = 1 - exponent;
  const double unit = powerOfTen(-decimals);
  double v = std::round(value / unit) * unit;
  const double e = std::round(error / unit) * unit;
  if (v == 0.0) v = 0.0;  // no "-0"
  if ((decimals >= 0 && decimals <= 12) || (decimals < 0 && std::fabs(v) < 1.0E15)) {
    const int shown = std::max(decimals, 0);
    appendFixed(out, v, shown);
    out += " \u00b1 ";
    appendFixed(out, e, shown);
    return;
  }
  // Very small numbers: the mantissa of the value to the digits of the error.
  const int valueExponent = v != 0.0 ? static_cast<int>(std::floor(std::log10(std::fabs(v)))) : exponent;
  const int digits = std::max(1, valueExponent - exponent + 1);
  appendChars(out, v, std::chars_format::scientific, digits);
  out += " \u00b1 ";
  appendChars(out, e, std::chars_format::scientific, 1);
}

std::string roundedValue(double value, double error) {
  std::string out;
  appendRounded(out, value, error);
  return out;
}

std::string typedValue(float value) {
  char s[32];
  const auto r = std::to_chars(s, s + sizeof s, value);
  std::string t(s, r.ptr);
  for (char& c : t)
    if (c == 'e') c = 'E';
  return t;
}

}  // namespace qfv::batch
