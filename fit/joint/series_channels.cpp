#include "fit/joint/series_channels.h"

#include <algorithm>

namespace qfv::joint {

void channelsFromSession(const Session& s, JointSpectrum& out) {
  const SpectrumData& sp = s.spectrum;
  const int32_t first = std::max<int32_t>(1, sp.fitFirst), last = std::min(sp.fitLast, sp.channelCount);
  out.velocity.clear();
  out.counts.clear();
  out.weights.clear();
  for (int32_t n = first; n <= last; ++n) {
    const size_t i = static_cast<size_t>(n - 1);
    const double c = sp.counts[i];
    double w = 0.0;
    if (s.flags.divided) {
      const double e = sp.counts[i + static_cast<size_t>(sp.channelCount)];
      w = c > 0.0 && e != 0.0 ? 1.0 / (e * e) : 0.0;
    } else {
      w = c > 0.0 ? 1.0 / c : 0.0;
    }
    // Linear from the calibration (uncalibrated: the channel number), the table on a sine.
    const double v = s.flags.calibrated && !s.flags.linearScale
                         ? static_cast<double>(s.calibration.velocity[i])
                         : (n - static_cast<double>(s.calibration.calCentre)) * s.calibration.calFactor;
    out.velocity.push_back(v);
    out.counts.push_back(c);
    out.weights.push_back(w);
  }
}

}  // namespace qfv::joint
