#include "fit/joint/debye.h"

#include <algorithm>
#include <cmath>

namespace qfv::joint {

namespace {

// Gauss-Legendre, 8 points on [-1, 1].
constexpr double kNodes[4] = {0.1834346424956498, 0.5255324099163290, 0.7966664774136267, 0.9602898564975363};
constexpr double kWeights[4] = {0.3626837833783620, 0.3137066458778873, 0.2223810344533745, 0.1012285362903763};

// Past this the rest of either integral is below e^-50 of it.
constexpr double kUpperLimit = 50.0;

double integrand(int n, double x) {
  const double bose = x / std::expm1(x);
  return n == 1 ? bose : x * x * bose;
}

}  // namespace

double debyeIntegral(int n, double u) {
  if (!(u > 0.0)) return 0.0;
  const double top = std::min(u, kUpperLimit);
  // Panels of 2.5 at most: the integrand's poles at 2 pi i k keep 8 points exact to rounding.
  const int panels = std::max(1, static_cast<int>(std::ceil(top / 2.5)));
  const double half = 0.5 * top / panels;
  double sum = 0.0;
  for (int p = 0; p < panels; ++p) {
    const double mid = (2 * p + 1) * half;
    for (int k = 0; k < 4; ++k)
      sum += kWeights[k] * (integrand(n, mid - half * kNodes[k]) + integrand(n, mid + half * kNodes[k]));
  }
  return sum * half;
}

LawTerms secondOrderDopplerShift(double temperatureK, double thetaK) {
  const double c = kBoltzmannOverMassLightMmPerSPerK;
  LawTerms t;
  t.value = -9.0 / 16.0 * c * thetaK;
  t.dTheta = -9.0 / 16.0 * c;
  if (temperatureK > 0.0) {
    const double u = thetaK / temperatureK;
    const double i3 = debyeIntegral(3, u);
    // (T/theta)^3 I3 vanishes as T^4 at low temperature; u^-3 with the integral's limit there.
    t.value -= 4.5 * c * temperatureK * i3 / (u * u * u);
    // d/dtheta of T u^-3 I3(u) = -3 I3 / u^4 + 1 / (e^u - 1)
    t.dTheta -= 4.5 * c * (-3.0 * i3 / (u * u * u * u) + 1.0 / std::expm1(u));
  }
  return t;
}

LawTerms recoilFreeFractionRatio(double temperatureK, double thetaK) {
  LawTerms t;
  t.value = 1.0;
  if (!(temperatureK > 0.0)) return t;
  const double u = thetaK / temperatureK;
  const double i1 = debyeIntegral(1, u);
  const double a = 6.0 * kRecoilTemperatureK;
  // exponent g = a T^2 theta^-3 I1(u); dg/dtheta = a theta^-2 (-3 I1 / u^2 + 1 / (e^u - 1))
  const double g = a * i1 / (thetaK * u * u);
  const double dg = a / (thetaK * thetaK) * (-3.0 * i1 / (u * u) + 1.0 / std::expm1(u));
  t.value = std::exp(-g);
  t.dTheta = -t.value * dg;
  return t;
}

}  // namespace qfv::joint
