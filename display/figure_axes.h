#pragma once
// What the figures' painters share of their axes: a value range, its padding and the tick
// labels.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>

namespace qfv::figure_axes {

struct Range {
  double lo = 0.0, hi = 1.0;
};

// A data range with a little room on both sides; a flat range gets room of its own, flatShare
// of its size (at least 1) on each side.
inline Range padded(double lo, double hi, double fraction, double flatShare) {
  if (!(hi > lo)) {
    const double m = std::max(std::fabs(lo), 1.0);
    return {lo - flatShare * m, hi + flatShare * m};
  }
  const double g = (hi - lo) * fraction;
  return {lo - g, hi + g};
}

// A tick label with a true minus sign.
inline std::string tickLabel(double v, int decimals) {
  char s[32];
  std::snprintf(s, sizeof s, "%.*f", decimals, std::fabs(v) < 1e-12 ? 0.0 : v);
  std::string t = s;
  if (!t.empty() && t[0] == '-') t = "\u2212" + t.substr(1);
  return t;
}

}  // namespace qfv::figure_axes
