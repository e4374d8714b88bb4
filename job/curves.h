#pragma once
// The curves of a fit at every channel, and the velocity each channel stands at.
#include <cstdint>
#include <vector>

#include "fit/site_areas.h"
#include "state/state.h"

namespace qfv::batch {

// The velocity of channel n as the fit, the figures and the tables place it: linear from the
// calibration (uncalibrated: the channel number), the velocity table on a sinusoidal scale.
double channelVelocity(const Session& s, int32_t n);

struct Curves {
  std::vector<float> model, background;
  std::vector<std::vector<float>> sites;  // each site's lines on the background
};
// The T-matrix model of session s at every channel, at the abscissa the fit uses there; empty
// curves when the model does not fit the kernel.
Curves curvesOf(const Session& s, const std::vector<SiteLines>& sites);

}  // namespace qfv::batch
