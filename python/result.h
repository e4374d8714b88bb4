#pragma once
// A fit's result as the module's FitResult holds it: the output of the fit and the names of what
// it reports.
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "python/engine.h"
#include "spectrum/metadata.h"

namespace qfv::python {

struct FitResultObject {
  FitOutput output;
  std::vector<std::string> names;
  std::vector<std::string> siteNames;
  bool siteModel = false;
  std::string modelTitle, method;  // of a site model, for its report
  metadata::Values metadata;       // the spectrum's, as given (name, value as written)
};

// What the result shows when it kept it: the curves at every channel, the velocity of each
// channel (calibrated fits), the fitted channels.
std::optional<Curves> curvesOfResult(const FitResultObject& r);
std::optional<std::vector<double>> velocityOfResult(const FitResultObject& r);
std::optional<std::pair<int32_t, int32_t>> fitBoundsOfResult(const FitResultObject& r);

}  // namespace qfv::python
