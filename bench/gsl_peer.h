#pragma once
// The peer of the fit benchmarks: a double-precision Levenberg-Marquardt fit with GSL's
// nonlinear least-squares solver and an analytic Jacobian, of the same T-matrix model, on the
// same channels, with the same start values and the same weights (1 / counts) as the product.
#include <vector>

#include "state/state.h"
#include "dialogs/working_forms.h"

namespace qfv::peer {

struct GslOutcome {
  bool converged = false;
  int iterations = 0;
  double chiSquare = 0.0;
  std::vector<double> values;
};

// Amplitude-mode Lorentzian lines over base line, slope and curvature, abscissa in channels.
GslOutcome gslFit(const FitModel& model, const SpectrumData& spectrum, const float* start);

}  // namespace qfv::peer
