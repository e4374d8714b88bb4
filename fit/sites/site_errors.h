#pragma once
// Errors beyond the covariance of a site-model fit: bootstrap copies of the spectrum refitted
// (parametric: the fitted model with new noise; residual: the fitted model with its own
// residuals drawn again), and the likelihood profile of one value.
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "fit/sites/site_fit.h"

namespace qfv::sites {

enum class BootstrapKind { kParametric, kResidual };

struct BootstrapRequest {
  BootstrapKind kind = BootstrapKind::kParametric;
  int copies = 100;
  uint64_t seed = 1;
  int jobs = 1;  // threads that refit copies at once
  std::function<bool()> stopRequested;  // checked between copies
};

// The spread of one reported quantity over the copies that converged.
struct Spread {
  std::string name;
  double scatter = 0.0;             // standard deviation
  double low = 0.0, high = 0.0;     // 16 % and 84 % points
};

struct BootstrapOutcome {
  int copies = 0;     // refitted and converged
  int failed = 0;     // did not converge
  bool stopped = false;
  // Every free value of the model (by name), then each distribution's mean, sigma and area,
  // then each site's area and fraction.
  std::vector<Spread> spreads;
};

// Refits copies made from fit (the fit of request by model). Copy k draws its noise from seed
// and k alone, so the outcome does not depend on the number of threads.
BootstrapOutcome bootstrapSiteModel(const SiteModel& model, const ModelFitRequest& request, const ModelFitOutcome& fit,
                                    const BootstrapRequest& bootstrap);

struct ProfilePoint {
  double value = 0.0;
  double chiSquare = 0.0;
};

struct ProfileOutcome {
  std::string name;
  double best = 0.0;
  // Where chi-square has risen by the errors' scale (1, times the reduced chi-square when that
  // is more): the 68 % interval. A side that reaches a bound first ends there, and says so.
  double low = 0.0, high = 0.0;
  bool lowAtBound = false, highAtBound = false;
  double threshold = 1.0;  // the rise of chi-square that ends the interval
  std::vector<ProfilePoint> points;  // in the order of the value
  std::string message;               // empty, or why the profile or one side of it is missing
};

// The profile of the free value parameterIndex of the model: the value stepped away from the
// fit's end point on either side, every other value refitted at each step.
ProfileOutcome profileSiteModel(const SiteModel& model, const ModelFitRequest& request, const ModelFitOutcome& fit,
                                int parameterIndex, const std::function<bool()>& stopRequested = {});

}  // namespace qfv::sites
