#pragma once
// The Lorentzian line shape and its derivatives, shared by the one-abscissa evaluation and
// the channel-block kernels so both compute each line with the same arithmetic.

namespace qfv {

constexpr float kInvTwoPi = 0.15915494f;

struct LineTerms {
  float contribution;  // L, a dip: negative for a positive amplitude
  float dAmplitude;
  float dPosition;
  float dWidth;
};

// Amplitude mode: a is the depth at the centre, w the full width at half maximum.
inline float amplitudeLine(float a, float p, float w, float x) {
  float t = (x - p) / w;
  float g = -1.0f / (1.0f + 4.0f * (t * t));
  return a * g;
}

inline LineTerms amplitudeLineTerms(float a, float p, float w, float x) {
  float t = (x - p) / w;
  float g = -1.0f / (1.0f + 4.0f * (t * t));
  float dp = -8.0f * a * (g * g) * t / w;
  return {a * g, g, dp, t * dp};
}

// Intensity mode: a is the area of the line.
inline float intensityLine(float a, float p, float w, float x) {
  float u = x - p;
  float h = w / 2.0f;
  float q = u * u + h * h;
  return -(a * w * kInvTwoPi) / q;
}

inline LineTerms intensityLineTerms(float a, float p, float w, float x) {
  float u = x - p;
  float h = w / 2.0f;
  float q = u * u + h * h;
  float l = -(a * w * kInvTwoPi) / q;
  return {l, -(w * kInvTwoPi) / q, 2.0f * u * l / q, (u * u - h * h) * l / (w * q)};
}

}  // namespace qfv
