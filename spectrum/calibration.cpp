// The velocity calibration of a session and its per-channel table.
#include "spectrum/calibration.h"

#include <algorithm>
#include <cmath>

namespace qfv {

namespace {

constexpr float kSmallestFactor = 1.0E-8f;
constexpr float kLargestFactor = 10000.0f;
constexpr float kSmallestInverse = 1.0E-8f;
constexpr float kLargestInverse = 1.0E8f;
constexpr float kChangeTolerance = 1.0E-8f;
constexpr float kIdentityTolerance = 1.0E-6f;
constexpr float kPi = 3.1415927f;
constexpr float kPhase = 4.712389f;

}  // namespace

bool linearFactorAccepted(float f) { return f >= kSmallestFactor && f <= kLargestFactor; }

bool linearInverseAccepted(float g) { return g >= kSmallestInverse && g <= kLargestInverse; }

bool applyLinearCalibration(Session& s, float f, float c) {
  Calibration& calibration = s.calibration;
  bool modelInvalid = false;
  if (std::fabs(f - calibration.calFactor) > kChangeTolerance) {
    modelInvalid = true;
    calibration.calFactor = f;
    fillVelocityTable(s, true);
  }
  if (std::fabs(c - calibration.calCentre) > kChangeTolerance) {
    modelInvalid = true;
    calibration.calCentre = c;
    fillVelocityTable(s, true);
  }
  if (std::fabs(calibration.calFactor - 1.0f) < kIdentityTolerance &&
      std::fabs(calibration.calCentre) < kIdentityTolerance) {
    calibration.calFactor = 1.0f;
    calibration.calCentre = 0.0f;
    calibration.calAmplitude = static_cast<float>(s.spectrum.channelCount);
    s.flags.calibrated = false;
  } else {
    s.flags.calibrated = true;
  }
  return modelInvalid;
}

void applySinusoidalCalibration(Session& s, float amplitude, float centre) {
  s.calibration.calAmplitude = amplitude;
  s.calibration.calCentre = centre;
  s.flags.calibrated = !(std::fabs(centre) < kIdentityTolerance && std::fabs(amplitude) < kIdentityTolerance);
  fillVelocityTable(s, false);
}

void fillVelocityTable(Session& s, bool linear) {
  const SpectrumData& spectrum = s.spectrum;
  Calibration& calibration = s.calibration;
  const StateFlags& flags = s.flags;
  auto velocityAt = [&calibration](int32_t channel) -> float& {
    return calibration.velocity[static_cast<size_t>(channel - 1)];
  };
  const int32_t n = std::min(spectrum.channelCount, kMaxChannels);
  if (n < 1) return;
  const float c = calibration.calCentre;
  if (linear) {
    const float s = calibration.calFactor;
    if (flags.folded) {
      // The fold already put both halves' velocities in one run of channelCount channels.
      for (int32_t i = 1; i <= n; ++i) velocityAt(i) = (static_cast<float>(i) - c) * s;
    } else {
      for (int32_t i = 1; i <= n; ++i) {
        velocityAt(i) = (static_cast<float>(i) - c) * s;
        velocityAt(n + 1 - i) = velocityAt(i);
      }
    }
    calibration.calAmplitude = velocityAt(n);
    return;
  }
  const float a = calibration.calAmplitude;
  float period = static_cast<float>(n) / 2.0f;
  if (flags.folded) period = 2.0f * period;
  const float w = kPi / period;
  for (int32_t i = 1; i <= n; ++i)
    velocityAt(i) = a * std::cos((static_cast<float>(i) - c) * w + kPhase);
}

double linearVelocity(const Calibration& c, double t) {
  return (t - static_cast<double>(c.calCentre)) * static_cast<double>(c.calFactor);
}

double channelVelocity(const Session& s, int32_t n) {
  if (s.flags.calibrated && !s.flags.linearScale) return s.calibration.velocity[static_cast<size_t>(n - 1)];
  return linearVelocity(s.calibration, n);
}

}  // namespace qfv
