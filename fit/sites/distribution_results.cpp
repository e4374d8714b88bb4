#include "fit/sites/distribution_results.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace qfv::sites {

std::vector<DistributionResult> distributionResults(const SiteModel& model, const ColumnMap& map,
                                                    const std::vector<double>& full, const std::vector<double>& amplitudes,
                                                    const std::vector<double>& smoothing,
                                                    const std::function<double(const ColumnTerms&)>& error) {
  using Terms = ColumnTerms;
  std::vector<DistributionResult> out;
  const int free = map.histogramColumn;
  auto param = [&](int index, double coef, Terms& g) {
    const int c = map.column[static_cast<size_t>(index)];
    if (c >= 0) g.emplace_back(c, coef * map.factor[static_cast<size_t>(index)]);
  };
  int offset = 0;
  for (const Site& s : model.sites) {
    if (!isDistribution(s.kind)) continue;
    DistributionResult d;
    d.site = s.name;
    d.variable = s.kind == SiteKind::kFieldDistribution ? "field" : "splitting";
    if (s.form == DistributionForm::kHistogram) {
      d.smoothing = smoothing[static_cast<size_t>(&s - model.sites.data())];
      d.smoothingChosen = s.autoSmoothing;
    }
    Terms gMean, gM2, gArea;
    double total = 0.0, mean = 0.0, m2 = 0.0;
    if (s.form == DistributionForm::kHistogram) {
      for (int k = 0; k < s.bins; ++k) total += amplitudes[offset + k];
      for (int k = 0; k < s.bins; ++k) {
        const double b = s.binCentre(k), a = amplitudes[offset + k];
        mean += a * b / total;
        m2 += a * b * b / total;
      }
      for (int k = 0; k < s.bins; ++k) {
        const double b = s.binCentre(k);
        gMean.emplace_back(free + offset + k, (b - mean) / total);
        gM2.emplace_back(free + offset + k, (b * b - m2) / total);
        gArea.emplace_back(free + offset + k, 1.0);
      }
      for (int k = 0; k < s.bins; ++k) {
        BinValue bin;
        bin.centre = s.binCentre(k);
        bin.probability = amplitudes[offset + k] / total;
        Terms g;
        for (int l = 0; l < s.bins; ++l) g.emplace_back(free + offset + l, ((l == k ? 1.0 : 0.0) - bin.probability) / total);
        bin.error = error(g);
        d.bins.push_back(bin);
        const double width = s.bins > 1 ? (s.gridMax - s.gridMin) / (s.bins - 1) : 1.0;
        d.density.push_back({bin.centre, bin.probability / width, bin.error / width});
      }
      offset += s.bins;
    } else {
      for (const Component& c : s.components) total += full[static_cast<size_t>(c.area)];
      for (const Component& c : s.components) {
        const double w = full[static_cast<size_t>(c.area)], mu = full[static_cast<size_t>(c.mean)],
                     sg = full[static_cast<size_t>(c.sigma)];
        mean += w * mu / total;
        m2 += w * (sg * sg + mu * mu) / total;
      }
      for (const Component& c : s.components) {
        const double w = full[static_cast<size_t>(c.area)], mu = full[static_cast<size_t>(c.mean)],
                     sg = full[static_cast<size_t>(c.sigma)];
        param(c.area, (mu - mean) / total, gMean);
        param(c.mean, w / total, gMean);
        param(c.area, (sg * sg + mu * mu - m2) / total, gM2);
        param(c.mean, 2.0 * w * mu / total, gM2);
        param(c.sigma, 2.0 * w * sg / total, gM2);
        param(c.area, 1.0, gArea);
      }
      // The density of the sum of Gaussians, sampled over four standard deviations of each.
      double lo = std::numeric_limits<double>::infinity(), hi = -lo;
      for (const Component& c : s.components) {
        const double mu = full[static_cast<size_t>(c.mean)], sg = std::fabs(full[static_cast<size_t>(c.sigma)]);
        lo = std::min(lo, mu - 4.0 * sg);
        hi = std::max(hi, mu + 4.0 * sg);
      }
      constexpr int kSamples = 161;
      constexpr double kSqrtTwoPi = 2.5066282746310002;
      for (int k = 0; k < kSamples && hi > lo; ++k) {
        const double x = lo + (hi - lo) * k / (kSamples - 1);
        double p = 0.0;
        Terms g;
        for (const Component& c : s.components) {
          const double w = full[static_cast<size_t>(c.area)], mu = full[static_cast<size_t>(c.mean)],
                       sg = full[static_cast<size_t>(c.sigma)];
          const double z = (x - mu) / sg;
          const double n = std::exp(-0.5 * z * z) / (kSqrtTwoPi * std::fabs(sg));
          p += w * n / total;
          // d/dw (w n / W) with W the sum of the weights; d n / d mu = n z / sigma, d n / d sigma = n (z^2 - 1) / sigma.
          param(c.area, n / total, g);
          param(c.mean, w / total * n * z / sg, g);
          param(c.sigma, w / total * n * (z * z - 1.0) / sg, g);
        }
        for (const Component& c : s.components) param(c.area, -p / total, g);
        d.density.push_back({x, p, error(g)});
      }
    }
    const double var = std::max(0.0, m2 - mean * mean);
    d.mean = mean;
    d.sigma = std::sqrt(var);
    d.area = total;
    d.meanError = error(gMean);
    d.areaError = error(gArea);
    // sigma = sqrt(m2 - mean^2): d sigma = (d m2 - 2 mean d mean) / (2 sigma)
    Terms gSigma;
    if (d.sigma > 0.0) {
      for (auto [c, v] : gM2) gSigma.emplace_back(c, v / (2.0 * d.sigma));
      for (auto [c, v] : gMean) gSigma.emplace_back(c, -mean * v / d.sigma);
    }
    d.sigmaError = error(gSigma);
    out.push_back(std::move(d));
  }
  return out;
}


}  // namespace qfv::sites
