#include "python/result.h"

namespace qfv::python {

std::optional<Curves> curvesOfResult(const FitResultObject& r) {
  if (!r.output.fitted || !r.output.keptCurves || r.output.outcome.curves.model.empty()) return std::nullopt;
  return r.output.outcome.curves;
}

std::optional<std::vector<double>> velocityOfResult(const FitResultObject& r) {
  if (!r.output.fitted || !r.output.scale.calibrated) return std::nullopt;
  return r.output.scale.velocities();
}

std::optional<std::pair<int32_t, int32_t>> fitBoundsOfResult(const FitResultObject& r) {
  if (!r.output.fitted) return std::nullopt;
  return std::pair{r.output.fitFirst, r.output.fitLast};
}

}  // namespace qfv::python
