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
// The same fit ended by the product's test instead of GSL's tolerances: after a step, the
// largest change relative to its step limit and value, the drop of chi-square per degree of
// freedom and the largest change in standard errors, each below the product's limit.
GslOutcome gslFitWithProductTest(const FitModel& model, const SpectrumData& spectrum, const float* start);

}  // namespace qfv::peer
