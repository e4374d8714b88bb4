#include "app/fit_errors.h"

#include <cmath>

namespace qfv::batch {

double statisticalErrorFactor(const SpectrumOutcome& o) {
  const double reduced = static_cast<double>(o.reducedChiSquare);
  return std::isfinite(reduced) && reduced > 1.0 ? 1.0 / std::sqrt(reduced) : 1.0;
}

SpectrumOutcome withStatisticalErrors(const SpectrumOutcome& o) {
  SpectrumOutcome s = o;
  const double f = statisticalErrorFactor(o);
  if (f == 1.0) return s;
  for (double& e : s.errors) e *= f;
  for (SiteArea& a : s.details.sites) {
    a.areaError *= f;
    a.fractionError *= f;
  }
  for (double& c : s.details.covariance) c *= f * f;
  for (DistributionDetails& d : s.details.distributions) {
    d.meanError *= f;
    d.sigmaError *= f;
    d.areaError *= f;
    for (double& e : d.errors) e *= f;
  }
  return s;
}

}  // namespace qfv::batch
