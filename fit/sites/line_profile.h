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

// Lorentzian of full width at half maximum width, centred at position.
ProfileTerms lorentzian(double x, double position, double width);
double lorentzianValue(double x, double position, double width);

// Voigt profile; sigma 0 gives the Lorentzian (and a zero dSigma).
ProfileTerms voigt(double x, double position, double width, double sigma);
double voigtValue(double x, double position, double width, double sigma);

}  // namespace qfv::sites
