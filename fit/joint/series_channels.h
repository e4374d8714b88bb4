#pragma once
// A spectrum of a session (read, folded, bounded and calibrated by the commands) as a joint
// fit takes it: the velocity, counts and weight of each channel of its fit range.
#include "fit/joint/joint_fit.h"
#include "state/state.h"

namespace qfv::joint {

// Fills the spectrum's channels from the session, as the site-model fit of one spectrum
// takes them (weights 1/counts, or 1/error^2 of a divided spectrum; no count, no weight).
void channelsFromSession(const Session& s, JointSpectrum& spectrum);

}  // namespace qfv::joint
