// Combining spectra: the second spectrum times a factor plus a constant added to the current
// one, or the current spectrum alone scaled and shifted.
#include "spectrum/arithmetic.h"

#include <algorithm>
#include <cmath>

#include "spectrum/edit_helpers.h"
#include "spectrum/spectrum_reader.h"

namespace qfv {

namespace {

constexpr const char* kOutOfRange = " Result out of range: spectrum not changed";

StripOutcome outOfRange() { return {StripStatus::kOutOfRange, 0, kOutOfRange}; }

// The second spectrum times the factor plus the constant, added to the current one.
StripOutcome stripFile(SpectrumData& sp, const StripRequest& r) {
  ChannelCounts second{};
  Title title;
  int32_t count = 0;
  bool failed = false;
  int32_t code = 0;
  readSpectrumFile(*r.secondFile, title, second, count, failed, code);
  if (!failed && second[0] < 0.0f) {
    // A divided spectrum: the ratios without their errors, the first channel unmarked.
    count /= 2;
    second[0] = flippedDividedMark(second[0]);
    if (count < 1) code = kReadNoChannels;
  }
  if (failed || count < 1) return {StripStatus::kReadFailed, code, readerErrorText(code)};
  const int32_t kept = std::min(count, sp.channelCount);
  if (!scaleAndShift(second, count, r.factor, r.constant)) return outOfRange();
  ChannelCounts sum = sp.counts;
  for (int32_t i = 0; i < kept; ++i) {
    sum[static_cast<size_t>(i)] = second[static_cast<size_t>(i)] + sum[static_cast<size_t>(i)];
    if (!std::isfinite(sum[static_cast<size_t>(i)])) return outOfRange();
  }
  sp.counts = sum;
  sp.title = title;
  sp.channelCount = kept;
  return {};
}

}  // namespace

bool scaleAndShift(ChannelCounts& values, int32_t count, float factor, float constant) {
  ChannelCounts result = values;
  const int32_t n = std::clamp(count, 0, kMaxChannels);
  for (int32_t i = 0; i < n; ++i) {
    const float product = values[static_cast<size_t>(i)] * factor;
    result[static_cast<size_t>(i)] = product + constant;
    if (!std::isfinite(result[static_cast<size_t>(i)])) return false;
  }
  values = result;
  return true;
}

StripOutcome stripSpectra(Session& s, const StripRequest& r) {
  SpectrumData& sp = s.spectrum;
  StripOutcome outcome;
  if (r.secondFile) {
    outcome = stripFile(sp, r);
  } else if (!scaleAndShift(sp.counts, sp.channelCount, r.factor, r.constant)) {
    outcome = outOfRange();
  }
  if (!outcome.changed()) return outcome;
  sp.fitFirst = 6;
  sp.fitLast = sp.channelCount - 5;
  keepFitRangeValid(sp);
  computeDisplayRange(sp);
  s.flags.hasSpectrum = true;
  return outcome;
}

}  // namespace qfv
