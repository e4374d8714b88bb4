#pragma once
// The velocity calibration: linear (mm/s per channel and the zero-velocity channel) or
// sinusoidal (velocity amplitude and the zero-velocity channel), and the per-channel table.

namespace qfv {

// Fills Calibration.velocity for every one of the current channelCount channels: linear
// from calFactor and calCentre, mirrored about the middle unless folded, which also sets
// calAmplitude; sinusoidal from calAmplitude and calCentre, a full period over the spectrum
// (over the double spectrum a folded one came from).
void fillVelocityTable(bool linear);

}  // namespace qfv
