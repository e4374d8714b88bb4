#pragma once
// A slow reference for the exact formatters: glibc's printf rounds the exact binary value
// (to nearest, ties to even); at an exact tie it is asked again rounding upward, which on
// a magnitude is a half rounded away from zero.
#include <cfenv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace qfv::test {

// True when the exact expansion (printf with far more digits than a float has) holds "5"
// and then only zeros from the digit `at` places after its first digit or point.
inline bool exactTieAt(const std::string& exact, size_t at) {
  if (at >= exact.size() || exact[at] != '5') return false;
  return exact.find_first_not_of('0', at + 1) == std::string::npos;
}

inline std::string printfRounded(const char* format, int precision, double a, bool tie) {
  char buf[512];
  if (tie) std::fesetround(FE_UPWARD);
  std::snprintf(buf, sizeof buf, format, precision, a);
  if (tie) std::fesetround(FE_TONEAREST);
  return buf;
}

// |x| rounded half away from zero to d decimals, as "ddd.ddd" ("ddd." for d = 0).
inline std::string referenceFixed(float x, int d) {
  const double a = std::fabs(static_cast<double>(x));
  char exact[512];
  std::snprintf(exact, sizeof exact, "%.200f", a);
  const std::string e(exact);
  const bool tie = exactTieAt(e, e.find('.') + 1 + static_cast<size_t>(d));
  std::string s = printfRounded("%.*f", d, a, tie);
  if (d == 0) s += '.';
  return s;
}

// |x| (not zero) as 0.D1..Dd with the exponent of that form, e.g. {"12345678", 3}.
struct ReferenceExponent {
  std::string digits;
  int exponent;
};
inline ReferenceExponent referenceExponent(float x, int d) {
  const double a = std::fabs(static_cast<double>(x));
  char exact[512];
  std::snprintf(exact, sizeof exact, "%.200e", a);
  std::string digits = std::string(1, exact[0]) + std::string(exact + 2, exact + 202);
  const bool tie = exactTieAt(digits, static_cast<size_t>(d));
  const std::string s = printfRounded("%.*e", d - 1, a, tie);  // D.DDDe+XX
  ReferenceExponent r;
  r.digits = s.substr(0, 1) + (d > 1 ? s.substr(2, static_cast<size_t>(d - 1)) : "");
  r.exponent = std::atoi(s.c_str() + s.find('e') + 1) + 1;
  return r;
}

}  // namespace qfv::test
