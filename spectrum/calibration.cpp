// FIT "F1: CALIBRATION": the linear and the sinusoidal dialogs and the velocity table.
#include "spectrum/calibration.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "console/bios.h"
#include "console/messages.h"
#include "console/widgets.h"
#include "app/commands.h"
#include "core/edit_helpers.h"
#include "io/format.h"
#include "io/unit.h"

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

void write(const std::string& record, bool advance = true) {
  io::writeRecord(consoleUnits.outputUnit, record, advance);
}

// A number typed after a prompt; ENTER keeps value. False when the entry does not read.
bool readAnswer(float& value) {
  bool error = false;
  readNumber(value, true, consoleUnits.inputUnit, error);
  return !error;
}

void wrongInput() {
  write(std::string(" Wrong input") + " " + "\a", false);
  io::console().closeRecord();
  anyKeyToContinue();
}

void linearDialog(bool& modelInvalid) {
  float f = calibration.calFactor;
  float c = calibration.calCentre;
  clearScreen();
  writeTextAtCursor(0, 1, "MM/S per channel or        ENTER: " + io::formatF(f, 9, 4) + "   ? ");
  if (!readAnswer(f) || !linearFactorAccepted(f)) return wrongInput();
  float g = 1.0f / f;
  writeTextAtCursor(0, 3, " Channel per mm/s or      ENTER: " + io::formatF(g, 9, 4) + "   ? ");
  if (!readAnswer(g) || !linearInverseAccepted(g)) return wrongInput();
  f = 1.0f / g;
  writeTextAtCursor(0, 5, " Zero-velocity channel or ENTER: " + io::formatF(c, 9, 3) + "   ? ");
  if (!readAnswer(c)) return wrongInput();
  if (c > static_cast<float>(spectrum.channelCount) || c < 0.0f) {
    write(" \a Warning!  Value may be wrong");
    anyKeyToContinue();
  }
  if (applyLinearCalibration(workingSession, f, c)) modelInvalid = true;
  writeTextAtCursor(0, 22, " Any key to continue");
  readKey();
}

// Asks at a prompt until the answer reads; an empty line gives 0.0.
float askSinusoidal(int row, const std::string& text, int answerColumn, int answerRow) {
  for (;;) {
    writeTextAtCursor(0, row, text);
    setCursor(answerColumn, answerRow);
    float value = 0.0f;
    if (readAnswer(value)) return value;
  }
}

void sinusoidalDialog() {
  const float amplitude = askSinusoidal(
      1, " Sinusoidal velocity amlitude:  " + io::formatF(calibration.calAmplitude, 5, 1), 33, 2);
  calibration.calAmplitude = amplitude;
  const float centre = askSinusoidal(
      3, " Zero-velocity channel or ENTER: " + io::formatF(calibration.calCentre, 7, 1), 35, 3);
  applySinusoidalCalibration(workingSession, amplitude, centre);
}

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

void fillVelocityTable(bool linear) { fillVelocityTable(workingSession, linear); }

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

void calibrateVelocity(bool& modelInvalid) {
  const float factorAtStart = calibration.calFactor;
  modelInvalid = false;
  flags.linearScale = profile.option(Option::kCalibrationType) == 0;
  if (!flags.hasSpectrum) {
    write(" No spectrum");
    write(" ");
    anyKeyToContinue();
    return;
  }
  if (flags.linearScale) {
    linearDialog(modelInvalid);
  } else {
    sinusoidalDialog();
    if (calibration.calFactor != factorAtStart) modelInvalid = true;
  }
}

}  // namespace qfv
