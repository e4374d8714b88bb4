#pragma once
// FIT "F1: CALIBRATION": linear or sinusoidal as option 17 chooses.
namespace qfv {

// modelInvalid: the T-matrix read with the old calibration no longer suits the spectrum.
void calibrateVelocity(bool& modelInvalid);

}  // namespace qfv
