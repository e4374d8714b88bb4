#pragma once
// The curves of a fit at every channel.
#include <cstdint>
#include <vector>

#include "fit/site_areas.h"
#include "spectrum/calibration.h"
#include "state/state.h"

namespace qfv::batch {

struct Curves {
  std::vector<float> model, background;
  std::vector<std::vector<float>> sites;  // each site's lines on the background
};
// The T-matrix model of session s at every channel, at the abscissa the fit uses there; empty
// curves when the model does not fit the kernel.
Curves curvesOf(const Session& s, const std::vector<SiteLines>& sites);

}  // namespace qfv::batch
