// Dividing a double spectrum into ratios and their errors, scaled to a base line of 1.0E6.
#include <array>
#include <cmath>

#include "spectrum/edit_helpers.h"
#include "program/editor_commands.h"

namespace qfv {

namespace {

constexpr float kBaseLine = 1.0E6f;
// The scale is the mean ratio of channels 11..15 and N - 13..N - 9.
constexpr int32_t kFewestForScale = 15;

// Scales ratios and errors so that the base line lies near 1.0E6; false, with nothing
// changed, when the mean ratio cannot serve as a divisor.
bool scaleToBaseLine(std::array<float, kMaxChannels>& counts, int32_t n) {
  auto at = [&](int32_t channel) -> float& { return counts[static_cast<size_t>(channel - 1)]; };
  if (n < kFewestForScale) return false;
  float s = 0.0f;
  for (int32_t i = 11; i <= 15; ++i) s += at(i);
  for (int32_t i = n - 13; i <= n - 9; ++i) s += at(i);
  s = s / 10.0f;
  if (!(s > 0.0f) || !std::isfinite(s)) return false;
  std::array<float, kMaxChannels> scaled{};
  for (int32_t i = 1; i <= 2 * n; ++i) {
    scaled[static_cast<size_t>(i - 1)] = at(i) * kBaseLine / s;
    if (!std::isfinite(scaled[static_cast<size_t>(i - 1)])) return false;
  }
  for (int32_t i = 1; i <= 2 * n; ++i) at(i) = scaled[static_cast<size_t>(i - 1)];
  return true;
}

}  // namespace

DivideOutcome divideDoubleSpectrum(Session& s) {
  SpectrumData& sp = s.spectrum;
  DivideOutcome out;
  if (s.flags.divided) {
    out.status = DivideOutcome::Status::kAlreadyDivided;
    out.messages = {" SPECTRUM HAS ALREADY BEEN DIVIDED"};
    return out;
  }
  const int32_t n = sp.channelCount / 2;
  if (n < 1) {
    out.status = DivideOutcome::Status::kTooShort;
    out.messages = {" Spectrum too short to divide"};
    return out;
  }
  auto at = [&](int32_t channel) -> float& { return sp.counts[static_cast<size_t>(channel - 1)]; };
  sp.channelCount = n;
  sp.fitFirst = 6;
  sp.fitLast = n - 5;
  keepFitRangeValid(sp);
  s.flags.divided = true;
  for (int32_t i = 1; i <= n; ++i) {
    const float a = at(i);
    const float b = at(n + i);
    // Too few counts, or negative ones, give no ratio.
    if (a * b < 0.1f || a < 0.0f) {
      at(i) = 0.0f;
      at(n + i) = 0.0f;
    } else {
      const float r = a / b;
      at(i) = r;
      at(n + i) = r * std::sqrt(1.0f / a + 1.0f / b);
    }
  }
  out.scaled = scaleToBaseLine(sp.counts, n);
  computeDisplayRange(sp);
  s.fitResult.state.iterationCount = 0;
  s.flags.corrected = false;
  out.messages.push_back("  Spectrum has now been divided.");
  if (!out.scaled) out.messages.push_back("  The ratio could not be scaled to a base line of 1.0E6.");
  return out;
}

}  // namespace qfv
