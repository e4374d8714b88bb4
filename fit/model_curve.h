#pragma once
// The model function: a quadratic background minus Lorentzian lines, read from the line
// table, with or without its derivatives with respect to the free parameters.
#include <cstdint>
#include <span>

#include "state/state.h"
#include "fit/line_table.h"

namespace qfv {

struct ModelValue {
  float value = 0.0f;
  float background = 0.0f;
};

// The model at abscissa x (channel units). With wantDerivatives, d receives one derivative per
// free parameter in parameter order; otherwise d is not touched (and may be null). A line of
// width 0.0 contributes nothing, its limit everywhere but at its centre.
ModelValue evaluateModel(const FitModel& model, const LineTable& table, bool intensityMode, float x,
                         bool wantDerivatives, float* d);
// The evaluate-only form, background as (curvature * x + slope) * x + base line.
ModelValue evaluateModel(const FitModel& model, const LineTable& table, bool intensityMode, float x);


}  // namespace qfv
