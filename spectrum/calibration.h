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

// The velocity at (real) channel t on the linear scale: (t - calCentre) * calFactor; the
// channel itself before any calibration (centre 0, factor 1).
double linearVelocity(const Calibration& c, double t);
// The velocity of channel n as the fit, the figures and the tables place it: the velocity
// table on a sinusoidal scale, else the linear scale.
double channelVelocity(const Session& s, int32_t n);

// The linear dialog's bounds of an accepted factor and of its inverse.
bool linearFactorAccepted(float mmPerSPerChannel);
bool linearInverseAccepted(float channelsPerMmPerS);

}  // namespace qfv
