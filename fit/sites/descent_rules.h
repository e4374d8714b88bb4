#pragma once
// The rules of the bounded Levenberg-Marquardt descent that the fit of one spectrum and the
// joint fit of a series share: which values step, when the descent has converged, how the
// damping moves, and what an unconverged end is called.
#include <algorithm>

namespace qfv::sites::descent {

constexpr double kStartDamping = 1.0E-3;

// A value on a bound that chi-square would push further out takes no part in the step.
inline bool heldAtBound(double value, double lower, double upper, double gradient) {
  return (value <= lower && gradient > 0.0) || (value >= upper && gradient < 0.0);
}

// The drop of chi-square that counts as none: a millionth of chi-square per degree of freedom
// (at least a millionth).
inline double tolerance(double objective, int degreesOfFreedom) {
  return 1.0E-6 * std::max(1.0, objective / std::max(1, degreesOfFreedom));
}

// Converged when the Gauss-Newton step promises a negligible drop, or a step taken made one.
inline bool negligiblePromise(double predicted, double tol) { return predicted < tol; }
inline bool negligibleDrop(double drop, double tol) { return drop < 0.1 * tol; }

// After a step taken the damping falls tenfold (to a floor); after one refused it rises tenfold,
// and past its ceiling the descent has stalled.
inline double lessDamping(double mu) { return std::max(mu * 0.1, 1.0E-10); }
inline bool moreDamping(double& mu) {
  mu *= 10.0;
  return mu <= 1.0E12;
}

inline const char* notConvergedReason(bool stalled) {
  return stalled ? "steps too small" : "maximum number of iterations reached";
}

}  // namespace qfv::sites::descent
