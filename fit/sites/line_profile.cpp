/*
 * Evaluates the Voigt profile through libcerf, with a Lorentzian fallback when sigma is not
 * positive. voigt gets the value and all derivatives from one evaluation of w(z), while voigtValue
 * computes the value alone.
 */
#include "fit/sites/line_profile.h"

#include <cerf.h>

#include <cmath>

namespace qfv::sites {

namespace {

constexpr double kSqrtPi = 1.7724538509055160273;
constexpr double kSqrtTwo = 1.4142135623730950488;

struct Complex {
  double re, im;
};

// Faddeeva's w(z), the Voigt profile's kernel, from libcerf.
Complex faddeeva(double re, double im) {
  double _Complex z;
  __real__ z = re;
  __imag__ z = im;
  const double _Complex w = w_of_z(z);
  return {__real__ w, __imag__ w};
}

}  // namespace

ProfileTerms voigt(double x, double position, double width, double sigma) {
  if (!(sigma > 0.0)) return lorentzian(x, position, width);
  const double s2 = sigma * kSqrtTwo;
  const double zr = (x - position) / s2;
  const double zi = 0.5 * width / s2;
  const Complex w = faddeeva(zr, zi);
  // w'(z) = -2 z w(z) + 2i / sqrt(pi)
  const double dr = -2.0 * (zr * w.re - zi * w.im);
  const double di = -2.0 * (zr * w.im + zi * w.re) + 2.0 / kSqrtPi;
  const double norm = 1.0 / (sigma * kSqrtTwo * kSqrtPi);
  ProfileTerms t;
  t.value = w.re * norm;
  // The profile is Re w(z) * norm, so each derivative is Re(w' dz) * norm: dz is -1/s2 for the
  // position and i/(2 s2) for the width, which picks out -di.
  t.dPosition = -dr / s2 * norm;
  t.dWidth = -0.5 * di / s2 * norm;
  // dz/dsigma = -z / sigma
  t.dSigma = -t.value / sigma - (dr * zr - di * zi) / sigma * norm;
  return t;
}

double voigtValue(double x, double position, double width, double sigma) {
  if (!(sigma > 0.0)) return lorentzianValue(x, position, width);
  // The :: selects libcerf's function, which takes the half width, over the one above.
  return ::voigt(x - position, sigma, 0.5 * width);
}

}  // namespace qfv::sites
