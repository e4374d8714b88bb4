#pragma once
// Line profiles of unit area in velocity: the Lorentzian, and the Voigt profile (a Lorentzian
// convolved with a Gaussian), each with its derivatives.

namespace qfv::sites {

struct ProfileTerms {
  double value = 0.0;
  double dPosition = 0.0;
  double dWidth = 0.0;  // with respect to the Lorentzian full width at half maximum
  double dSigma = 0.0;  // with respect to the Gaussian standard deviation
};

// Lorentzian of full width at half maximum width, centred at position (inline: the fit's
// channel loops vectorise it).
inline ProfileTerms lorentzian(double x, double position, double width) {
  constexpr double kPi = 3.14159265358979323846;
  const double u = x - position;
  const double g = 0.5 * width;
  // One division for the three terms.
  const double r = 1.0 / (u * u + g * g);
  const double l = g * r * (1.0 / kPi);
  return {l, 2.0 * u * l * r, (u * u - g * g) * r * r * (0.5 / kPi), 0.0};
}

inline double lorentzianValue(double x, double position, double width) {
  constexpr double kPi = 3.14159265358979323846;
  const double u = x - position;
  const double g = 0.5 * width;
  return g / (kPi * (u * u + g * g));
}

// Voigt profile; sigma 0 gives the Lorentzian (and a zero dSigma).
ProfileTerms voigt(double x, double position, double width, double sigma);
double voigtValue(double x, double position, double width, double sigma);

}  // namespace qfv::sites
