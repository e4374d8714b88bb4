#pragma once
// The velocity calibration: linear (mm/s per channel and the zero-velocity channel) or
// sinusoidal (velocity amplitude and the zero-velocity channel), and the per-channel table.

namespace qfv {

// Fills Calibration.velocity for the current channelCount (its first half when folded):
// linear from calFactor and calCentre, mirrored about the middle, which also sets
// calAmplitude; sinusoidal from calAmplitude and calCentre, a full period over the spectrum.
void fillVelocityTable(bool linear);

}  // namespace qfv
