/*
 * Adds lost register wraps back into the spectrum in place, then renews the display range, so a
 * second call works on already corrected counts.
 */
#include "spectrum/overflow.h"

namespace qfv {

namespace {

void addWraps(SpectrumData& sp, const OverflowRequest& r) {
  auto& c = sp.counts;
  const int32_t count = sp.channelCount;
  if (count < 1) return;
  if (!r.partial) {
    const float added = static_cast<float>(r.overflows) * r.limit;
    for (int32_t i = 0; i < count; ++i) c[static_cast<size_t>(i)] = added + c[static_cast<size_t>(i)];
    return;
  }
  const float threshold = r.limit * 0.75f;
  int32_t n = r.overflows;
  // Taken before the correction, because jumps are judged between raw counts.
  float prev = c[0];
  c[0] = static_cast<float>(n) * r.limit + c[0];
  for (int32_t i = 1; i < count; ++i) {
    const float d = c[static_cast<size_t>(i)] - prev;
    if (d > threshold) --n;
    // With limit 65535 and n at 0, raw 65000 then 200 falls by 64800, beyond 49151.25: n becomes 1
    // and 200 becomes 65735.
    if (d < -threshold) ++n;
    prev = c[static_cast<size_t>(i)];
    c[static_cast<size_t>(i)] = static_cast<float>(n) * r.limit + c[static_cast<size_t>(i)];
  }
}

}  // namespace

OverflowOutcome correctOverflows(Session& s, const OverflowRequest& r) {
  addWraps(s.spectrum, r);
  computeDisplayRange(s.spectrum);
  s.flags.hasSpectrum = true;
  return {};
}

}  // namespace qfv
