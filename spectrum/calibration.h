#pragma once
// The velocity calibration: linear (mm/s per channel and the zero-velocity channel) or
// sinusoidal (velocity amplitude and the zero-velocity channel), and the per-channel table.

#include "state/state.h"

namespace qfv {

// Fills Calibration.velocity for every one of the current channelCount channels: linear
// from calFactor and calCentre, mirrored about the middle unless folded, which also sets
// calAmplitude; sinusoidal from calAmplitude and calCentre, a full period over the spectrum
// (over the double spectrum a folded one came from).
void fillVelocityTable(Session& s, bool linear);

// The end of the linear calibration with an accepted factor and centre: the table where they
// changed, and the calibrated flag. True when the model read with the old values is invalid.
bool applyLinearCalibration(Session& s, float factor, float centre);
// The end of the sinusoidal calibration: amplitude, centre, the calibrated flag and the table.
void applySinusoidalCalibration(Session& s, float amplitude, float centre);

// The linear dialog's bounds of an accepted factor and of its inverse.
bool linearFactorAccepted(float mmPerSPerChannel);
bool linearInverseAccepted(float channelsPerMmPerS);

}  // namespace qfv
