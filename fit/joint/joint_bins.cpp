#include <algorithm>

#include "fit/joint/joint_fitter.h"
#include "fit/sites/linear_algebra.h"
#include "fit/sites/stop_check.h"

namespace qfv::joint::detail {

// The second-difference penalty of each histogram of spectrum s, its weight made relative to
// how strongly the spectrum itself fixes one bin (the mean diagonal of its bins' normal matrix
// at the start), as the fit of one spectrum makes it.
void JointFitter::makePenalty(int s) {
  const JointSpectrum& sp = req_.spectra[static_cast<size_t>(s)];
  const SpectrumModel& m = *models_[static_cast<size_t>(s)];
  std::vector<double>& pen = penalty_[static_cast<size_t>(s)];
  pen.assign(static_cast<size_t>(bins_) * bins_, 0.0);
  int offset = 0;
  for (size_t site = 0; site < work_.sites.size(); ++site) {
    const sites::Site& h = work_.sites[site];
    if (h.form != sites::DistributionForm::kHistogram) continue;
    double diag = 0.0;
    for (int k = 0; k < h.bins; ++k) {
      const double* col = m.column(map_.histogramColumn + offset + k);
      for (size_t i = 0; i < sp.counts.size(); ++i) diag += sp.weights[i] * col[i] * col[i];
    }
    const double lambda = smoothing_[site] * diag / h.bins;
    for (int k = 0; k + 2 < h.bins; ++k) {
      const int idx[3] = {offset + k, offset + k + 1, offset + k + 2};
      const double d[3] = {1.0, -2.0, 1.0};
      for (int a = 0; a < 3; ++a)
        for (int b = 0; b < 3; ++b) pen[static_cast<size_t>(idx[a] * bins_ + idx[b])] += lambda * d[a] * d[b];
    }
    offset += h.bins;
  }
}

// The non-negative bin areas of spectrum s that fit best, with the penalty, at its other
// values theta; leaves them in theta and the model's curve at them.
void JointFitter::solveBins(int s, std::vector<double>& theta) {
  const size_t si = static_cast<size_t>(s);
  SpectrumModel& m = *models_[si];
  const int hc = map_.histogramColumn;
  std::fill(theta.begin() + hc, theta.end(), 0.0);
  m.evaluate(theta, false, true);
  if (penalty_[si].empty()) makePenalty(s);
  const JointSpectrum& sp = req_.spectra[si];
  const size_t n = sp.counts.size();
  const std::vector<double>& y = m.curve();
  const std::vector<double>& pen = penalty_[si];
  // The model is rest - S a, with S = -(the bin columns); so fit S a to rest - counts.
  std::vector<double> t(n), wa(n), g(static_cast<size_t>(bins_) * bins_), h(static_cast<size_t>(bins_));
  for (size_t i = 0; i < n; ++i) t[i] = sp.weights[i] * (y[i] - sp.counts[i]);
  for (int a = 0; a < bins_; ++a) {
    const double* ca = m.column(hc + a);
    double sum = 0.0;
    for (size_t i = 0; i < n; ++i) {
      sum += ca[i] * t[i];
      wa[i] = sp.weights[i] * ca[i];
    }
    h[static_cast<size_t>(a)] = -sum;
    for (int b = a; b < bins_; ++b) {
      const double* cb = m.column(hc + b);
      double q = 0.0;
      for (size_t i = 0; i < n; ++i) q += wa[i] * cb[i];
      g[static_cast<size_t>(a * bins_ + b)] = g[static_cast<size_t>(b * bins_ + a)] = q + pen[static_cast<size_t>(a * bins_ + b)];
    }
  }
  sites::StopCheck stop(req_.stop);
  std::vector<double>& x = amplitudes_[si];
  sites::nonNegativeQuadratic(g, h, bins_, x, &stop);
  if (stop.stopped()) stopped_[si] = 1;
  std::copy(x.begin(), x.end(), theta.begin() + hc);
  m.addBins(x.data());
}

}  // namespace qfv::joint::detail
