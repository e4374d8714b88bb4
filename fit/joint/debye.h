#pragma once
// The temperature laws of a Debye solid for the 57Fe 14.4 keV line: the second-order Doppler
// shift of the centre of a spectrum and the Lamb-Mossbauer (recoil-free) fraction.
namespace qfv::joint {

// k_B / (M c) for a 57Fe nucleus (M = 56.9353928 u), in mm/s per kelvin: the high-temperature
// slope of the second-order Doppler shift is -3/2 of it, -7.307e-4 mm/s/K.
constexpr double kBoltzmannOverMassLightMmPerSPerK = 4.8711462e-4;
// The free-atom recoil energy E_R = E^2 / (2 M c^2) of the 14.4125 keV line over k_B, kelvin.
constexpr double kRecoilTemperatureK = 22.725494;

// The integral of x^n / (e^x - 1) from 0 to u (n = 1 or 3).
double debyeIntegral(int n, double u);

struct LawTerms {
  double value = 0.0;
  double dTheta = 0.0;  // derivative with respect to the Debye temperature
};

// The second-order Doppler shift of a Debye solid at temperature T (K) in mm/s, zero-point
// motion included: -(9/16) k theta / (M c) - (9/2) (k T / (M c)) (T/theta)^3 I3(theta/T).
LawTerms secondOrderDopplerShift(double temperatureK, double thetaK);

// The recoil-free fraction relative to its value at 0 K:
// f(T)/f(0) = exp(-(6 E_R / (k theta)) (T/theta)^2 I1(theta/T)).
LawTerms recoilFreeFractionRatio(double temperatureK, double thetaK);

}  // namespace qfv::joint
