#pragma once
// Fit models and synthetic spectra for the fit tests and benchmarks: a magnetic sextet, the
// largest dense model, noise from a fixed seed.
#include <cmath>
#include <cstdint>
#include <string>

#include "state/state.h"
#include "dialogs/working_forms.h"
#include "tests/support/fit_oracle.h"

namespace qfv::fixture {

// Deterministic noise: splitmix64 and Box-Muller.
class Noise {
 public:
  explicit Noise(uint64_t seed) : state_(seed) {}
  uint64_t next() {
    uint64_t z = (state_ += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
  }
  double uniform() { return (static_cast<double>(next() >> 11) + 0.5) / 9007199254740992.0; }
  double gaussian() { return std::sqrt(-2.0 * std::log(uniform())) * std::cos(6.283185307179586 * uniform()); }

 private:
  uint64_t state_;
};

inline void setName(FitModel& m, int k, const std::string& name) { m.paramNames[k - 1] = name; }

// Line positions of the sextet in mm/s for a hyperfine field of 33 T.
constexpr float kSextetPositions[6] = {-5.3285f, -3.0830f, -0.8390f, 0.8390f, 3.0830f, 5.3285f};
constexpr float kSextetAreas[6] = {3.0f, 2.0f, 1.0f, 1.0f, 2.0f, 3.0f};
constexpr float kSextetQuadrupole[6] = {1.0f, -1.0f, -1.0f, -1.0f, -1.0f, 1.0f};

// The sextet as a T-matrix read with calFactor s (mm/s per channel) and zero-velocity channel
// centre: base line, amplitude, isomer shift (mm/s), field (T), quadrupole shift (mm/s), width
// (mm/s). In intensity mode the amplitude is an area.
inline void makeSextet(FitModel& m, float s, float centre, bool intensity) {
  m = FitModel{};
  m.hasBaseLine = 1;
  m.baseLineCoef = 1.0f;
  m.ampParamCount = 1;
  m.posParamCount = 3;
  m.widthParamCount = 1;
  m.lineCount = 6;
  for (int i = 1; i <= 6; ++i) {
    m.amplitudeMatrix[FitModel::at(i, 1)] = intensity ? kSextetAreas[i - 1] / s : kSextetAreas[i - 1];
    m.positionMatrix[FitModel::at(i, 1)] = 1.0f / s;
    m.positionMatrix[FitModel::at(i, 2)] = kSextetPositions[i - 1] / 33.0f / s;
    m.positionMatrix[FitModel::at(i, 3)] = kSextetQuadrupole[i - 1] / s;
    m.widthMatrix[FitModel::at(i, 1)] = 1.0f / s;
    m.positionConst[i - 1] = centre;
  }
  const char* names[6] = {"BASE LINE", "AMPLITUDE", "ISOMER SHIFT", "HYPERFINE FIELD", "QUADRUPOLE SHIFT", "LINE WIDTH"};
  for (int k = 1; k <= 6; ++k) setName(m, k, names[k - 1]);
}

// True sextet values in amplitude mode (counts) or intensity mode (counts x mm/s).
inline void sextetValues(float* v, bool intensity) {
  const float base = 1.0E6f;
  v[0] = base;
  v[1] = intensity ? 7000.0f : 20000.0f;
  v[2] = 0.30f;
  v[3] = 33.0f;
  v[4] = 0.05f;
  v[5] = 0.25f;
}

// The largest model: 100 lines, curvature, slope and base line, 40 parameters of each kind
// with every T-matrix entry non-zero: each parameter drives its own lines, with 1 % cross-talk
// to all others, so the normal matrix is dense but well conditioned. Lines spread over 1024
// channels.
inline void makeDense(FitModel& m, uint64_t seed) {
  Noise noise(seed);
  m = FitModel{};
  m.hasCurvature = m.hasSlope = m.hasBaseLine = 1;
  m.curvatureCoef = 1.0E-6f;
  m.slopeCoef = 1.0E-3f;
  m.baseLineCoef = 1.0f;
  m.ampParamCount = m.posParamCount = m.widthParamCount = kMaxPerKind;
  m.lineCount = kMaxLines;
  for (int i = 1; i <= kMaxLines; ++i) {
    m.positionConst[i - 1] = 20.0f + 9.9f * static_cast<float>(i - 1);
    for (int j = 1; j <= kMaxPerKind; ++j) {
      const bool own = (i - 1) % kMaxPerKind == j - 1;
      auto coefficient = [&] { return own ? 1.0f : static_cast<float>(0.01 * (2.0 * noise.uniform() - 1.0)); };
      m.amplitudeMatrix[FitModel::at(i, j)] = coefficient();
      m.positionMatrix[FitModel::at(i, j)] = coefficient();
      m.widthMatrix[FitModel::at(i, j)] = coefficient();
    }
  }
  for (int k = 1; k <= kMaxParams; ++k) setName(m, k, "P" + std::to_string(k));
}

inline void denseValues(float* v) {
  v[0] = 0.5f;
  v[1] = 1.0f;
  v[2] = 1.0E5f;
  for (int j = 0; j < kMaxPerKind; ++j) {
    v[3 + j] = 3000.0f + 50.0f * static_cast<float>(j);
    v[3 + kMaxPerKind + j] = 0.2f * static_cast<float>(j % 5) - 0.4f;
    v[3 + 2 * kMaxPerKind + j] = 4.0f + 0.05f * static_cast<float>(j);
  }
}

// counts(n) = model at channel n for the values, n = 1..channels, plus Gaussian noise of
// standard deviation noiseScale x square root of the model (none when noise is null).
inline void makeSpectrum(SpectrumData& s, const FitModel& m, const float* values, int channels, Noise* noise,
                         double noiseScale = 1.0) {
  float table[kMaxLineTable] = {};
  oracle::lineTable(m, values, table);
  s.channelCount = channels;
  s.fitFirst = 6;
  s.fitLast = channels - 5;
  for (int n = 1; n <= channels; ++n) {
    float b;
    const float y = oracle::model(m, table, s.intensityMode, static_cast<float>(n), nullptr, b);
    const double e = noise ? noiseScale * std::sqrt(std::fabs(y)) * noise->gaussian() : 0.0;
    s.counts[n - 1] = static_cast<float>(y + e);
  }
}

}  // namespace qfv::fixture
