// The title, interval zeroing and cutting off the end as operations on a session.
#include <algorithm>
#include <cstring>
#include <string>

#include "spectrum/edit_helpers.h"
#include "program/editor_commands.h"
#include "io/format.h"
#include "io/unit.h"

namespace qfv {

TitleOutcome setTitle(Session& s, const TitleRequest& r) {
  s.spectrum.title = r.title;
  return {};
}

ZeroIntervalOutcome zeroInterval(Session& s, const ZeroIntervalRequest& r) {
  SpectrumData& sp = s.spectrum;
  const int32_t n = std::min(sp.channelCount, static_cast<int32_t>(kMaxChannels));
  if (r.first < 1 || r.first > n || r.last < r.first || r.last > n)
    return {ZeroIntervalOutcome::Status::kOutsideSpectrum};
  for (int32_t i = r.first; i <= r.last; ++i) sp.counts[static_cast<size_t>(i - 1)] = 0.0f;
  computeDisplayRange(sp);
  return {};
}

CutOffEndOutcome cutOffEnd(Session& s, const CutOffEndRequest& r) {
  SpectrumData& sp = s.spectrum;
  const int32_t m = sp.channelCount;
  // A count above the current one, or below the first channel, cannot be kept.
  if (r.lastToKeep > m || r.lastToKeep < 0) return {CutOffEndOutcome::Status::kRefused};
  sp.channelCount = r.lastToKeep == 0 ? m : r.lastToKeep;
  const int32_t n = sp.channelCount;
  if (n - 21 < sp.fitFirst) sp.fitFirst = n - 21;
  if (n - 6 < sp.fitLast) sp.fitLast = n - 6;
  keepFitRangeValid(sp);
  return {};
}

}  // namespace qfv
