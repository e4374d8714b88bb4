/*
 * Turns a fitted model into sites with areas, fractions and errors. groupSites merges amplitude
 * parameters that meet in a line, using a union-find, and hands back the line numbers of each
 * group. siteAreas rebuilds each line's amplitude and width as constant part plus matrix row times
 * parameters, then sums the line areas of each site along with the gradient over the free
 * parameters; variance and standardError turn those gradients into errors. The sites must come
 * from the same model as the request, because their line numbers index its arrays.
 */
#include "fit/site_areas.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>
#include <numeric>

namespace qfv {

namespace {

// Root of k's group, where a root is its own parent. Each step also points k at its grandparent,
// which shortens the path: with 3 -> 2 -> 1 -> 0, a search from 3 leaves 3 -> 1 -> 0.
int findRoot(std::vector<int>& parent, int k) {
  while (parent[static_cast<size_t>(k)] != k) k = parent[static_cast<size_t>(k)] = parent[static_cast<size_t>(parent[static_cast<size_t>(k)])];
  return k;
}

double entry(const std::array<float, kMaxLines * kMaxPerKind>& m, int line, int param) {
  return static_cast<double>(m[static_cast<size_t>(FitModel::at(line, param))]);
}

// Where the parameters of each kind begin in the full list (0-based offsets).
struct Layout {
  int amplitude, position, width, total;
};

// The has flags are added as counts, so they must be 0 or 1. With slope and base line but no
// curvature, 2 amplitudes, 2 positions and 1 width, the offsets are 2, 4, 6 and the total is 7.
Layout layoutOf(const FitModel& m) {
  Layout l{};
  l.amplitude = m.hasCurvature + m.hasSlope + m.hasBaseLine;
  l.position = l.amplitude + m.ampParamCount;
  l.width = l.position + m.posParamCount;
  l.total = l.width + m.widthParamCount;
  return l;
}

// The quadratic form g'Cg; the off-diagonal terms carry the correlations between parameters.
double variance(const std::vector<double>& gradient, const std::vector<double>& covariance) {
  const size_t n = gradient.size();
  double v = 0.0;
  for (size_t k = 0; k < n; ++k)
    for (size_t l = 0; l < n; ++l) v += gradient[k] * covariance[k * n + l] * gradient[l];
  return v;
}

// Rounding or a poor covariance can make v negative; that gives NaN instead of an error that looks
// real.
double standardError(double v) {
  return std::isfinite(v) && v >= 0.0 ? std::sqrt(v) : std::numeric_limits<double>::quiet_NaN();
}

}  // namespace

std::vector<SiteLines> groupSites(const FitModel& model) {
  const int amps = std::clamp(model.ampParamCount, 0, kMaxPerKind);
  const int lines = std::clamp(model.lineCount, 0, kMaxLines);
  std::vector<int> parent(static_cast<size_t>(amps));
  std::iota(parent.begin(), parent.end(), 0);
  std::vector<int> lineParam(static_cast<size_t>(lines), -1);
  for (int i = 1; i <= lines; ++i) {
    for (int j = 1; j <= amps; ++j) {
      if (entry(model.amplitudeMatrix, i, j) == 0.0) continue;
      int& first = lineParam[static_cast<size_t>(i - 1)];
      if (first < 0) first = j - 1;
      else parent[static_cast<size_t>(findRoot(parent, j - 1))] = findRoot(parent, first);
    }
  }
  std::vector<SiteLines> sites;
  std::vector<int> siteOfRoot(static_cast<size_t>(amps), -1);
  const int offset = model.hasCurvature + model.hasSlope + model.hasBaseLine;
  // Walking the parameters in order puts the sites in the order of their lowest amplitude
  // parameter.
  for (int j = 0; j < amps; ++j) {
    const int root = findRoot(parent, j);
    int& s = siteOfRoot[static_cast<size_t>(root)];
    if (s < 0) {
      s = static_cast<int>(sites.size());
      sites.emplace_back();
    }
    SiteLines& site = sites[static_cast<size_t>(s)];
    site.amplitudeParams.push_back(j + 1);
    const std::string name = model.paramNames[static_cast<size_t>(offset + j)].trimmed();
    site.name += (site.name.empty() ? "" : " + ") + name;
  }
  for (int i = 1; i <= lines; ++i) {
    const int p = lineParam[static_cast<size_t>(i - 1)];
    if (p >= 0) sites[static_cast<size_t>(siteOfRoot[static_cast<size_t>(findRoot(parent, p))])].lines.push_back(i);
  }
  // Drops parameters whose column is zero in every line. It must come last, since siteOfRoot holds
  // positions in the unshortened list.
  std::erase_if(sites, [](const SiteLines& s) { return s.lines.empty(); });
  return sites;
}

std::vector<SiteArea> siteAreas(const SiteAreaRequest& r, const std::vector<SiteLines>& sites) {
  std::vector<SiteArea> out;
  if (!r.model) return out;
  const FitModel& m = *r.model;
  const Layout at = layoutOf(m);
  const size_t n = r.freeFull.size();
  // A request whose sizes do not fit together gives an empty result.
  if (r.values.size() < static_cast<size_t>(at.total) || r.covariance.size() != n * n) return out;
  auto value = [&](int fullIndex0) { return r.values[static_cast<size_t>(fullIndex0)]; };
  const double s = r.velocityPerChannel;

  // Amplitude and width of each line, in storage units (channels).
  std::vector<double> amplitude(static_cast<size_t>(m.lineCount)), width(amplitude.size());
  for (int i = 1; i <= m.lineCount; ++i) {
    double a = static_cast<double>(m.amplitudeConst[static_cast<size_t>(i - 1)]);
    double w = static_cast<double>(m.widthConst[static_cast<size_t>(i - 1)]);
    for (int j = 1; j <= m.ampParamCount; ++j) a += entry(m.amplitudeMatrix, i, j) * value(at.amplitude + j - 1);
    for (int j = 1; j <= m.widthParamCount; ++j) w += entry(m.widthMatrix, i, j) * value(at.width + j - 1);
    amplitude[static_cast<size_t>(i - 1)] = a;
    width[static_cast<size_t>(i - 1)] = w;
  }

  // Area of each site and its gradient over the free parameters.
  const double k = r.intensityMode ? s : std::numbers::pi / 2.0 * s;
  std::vector<double> areas;
  std::vector<std::vector<double>> gradients;
  for (const SiteLines& site : sites) {
    double area = 0.0;
    std::vector<double> g(n, 0.0);
    for (int i : site.lines) {
      const double a = amplitude[static_cast<size_t>(i - 1)], w = width[static_cast<size_t>(i - 1)];
      area += r.intensityMode ? k * a : k * a * w;
      for (size_t f = 0; f < n; ++f) {
        // Fixed parameters are not in freeFull, so they add to the area but not to its error.
        // Positions match neither branch because the area does not depend on them.
        const int full0 = r.freeFull[f] - 1;
        if (full0 >= at.amplitude && full0 < at.position) {
          const double c = entry(m.amplitudeMatrix, i, full0 - at.amplitude + 1);
          g[f] += r.intensityMode ? k * c : k * c * w;
        } else if (!r.intensityMode && full0 >= at.width && full0 < at.total) {
          g[f] += k * a * entry(m.widthMatrix, i, full0 - at.width + 1);
        }
      }
    }
    areas.push_back(area);
    gradients.push_back(std::move(g));
  }

  const double total = std::accumulate(areas.begin(), areas.end(), 0.0);
  std::vector<double> totalGradient(n, 0.0);
  for (const std::vector<double>& g : gradients)
    for (size_t f = 0; f < n; ++f) totalGradient[f] += g[f];
  for (size_t q = 0; q < sites.size(); ++q) {
    SiteArea a;
    a.name = sites[q].name;
    a.area = areas[q];
    a.areaError = standardError(variance(gradients[q], r.covariance));
    a.fraction = total != 0.0 ? areas[q] / total : std::numeric_limits<double>::quiet_NaN();
    std::vector<double> g(n);
    // Quotient rule for area / total, which keeps the correlation between a site and the sum. For
    // areas 30 and 10, a parameter that raises only the first by 1 per unit gives (1 * 40 - 30 *
    // 1) / 1600 = 0.00625.
    for (size_t f = 0; f < n; ++f) g[f] = (gradients[q][f] * total - areas[q] * totalGradient[f]) / (total * total);
    a.fractionError = total != 0.0 ? standardError(variance(g, r.covariance)) : std::numeric_limits<double>::quiet_NaN();
    out.push_back(a);
  }
  return out;
}

}  // namespace qfv
