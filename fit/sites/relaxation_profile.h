#pragma once
// The line of a nucleus whose field flips between two opposite states at a rate (the two-state
// stochastic model of Blume and Tjon): the resolvent of the two states' exchange, of unit area.
#include <complex>

namespace qfv::sites {

// An angular frequency of one per second in mm/s of the 14.4 keV gamma ray: 1 mm/s is
// E_gamma / (hbar c) x 1 mm/s = 14412.5 eV / (6.582119569E-16 eV s x 2.99792458E11 mm/s) per second.
constexpr double kRatePerSecondPerMmPerS = 14412.5 / (6.582119569E-16 * 2.99792458E11);

struct RelaxationTerms {
  double value = 0.0;
  double dPosition = 0.0;
  double dWidth = 0.0;
  double dSplitting = 0.0;
  double dRate = 0.0;
};

// States at position + splitting and position - splitting, each of Lorentzian full width width,
// each left for the other at rate (all mm/s): (1/pi) Re[(a + rate) / (a^2 + splitting^2 - rate^2)]
// with a = width / 2 + rate - i (x - position). Rate 0 gives the two Lorentzians, each of half the
// area; a fast rate one line at position of half-width width / 2 + splitting^2 / (2 rate).
inline RelaxationTerms relaxationLine(double x, double position, double width, double splitting, double rate) {
  constexpr double kPi = 3.14159265358979323846;
  using C = std::complex<double>;
  const C a(0.5 * width + rate, -(x - position));
  const C num = a + rate;
  const C den = a * a + splitting * splitting - rate * rate;
  const C inv = 1.0 / den;
  const C f = num * inv;
  // d f / d a = (den - 2 a num) / den^2, with da/dx = -i, da/dposition = i, da/dwidth = 1/2.
  const C dfda = (den - 2.0 * a * num) * inv * inv;
  RelaxationTerms t;
  t.value = f.real() / kPi;
  t.dPosition = (C(0.0, 1.0) * dfda).real() / kPi;
  t.dWidth = 0.5 * dfda.real() / kPi;
  // d/d rate: num gains 2, den gains 2 a - 2 rate.
  t.dRate = ((2.0 * den - num * (2.0 * a - 2.0 * rate)) * inv * inv).real() / kPi;
  t.dSplitting = (-num * 2.0 * splitting * inv * inv).real() / kPi;
  return t;
}

}  // namespace qfv::sites
