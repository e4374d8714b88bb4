#include <algorithm>
#include <cmath>
#include <cstdio>

#include "fit/joint/joint_fitter.h"
#include "fit/sites/distribution_results.h"

namespace qfv::joint::detail {

// The derivative of parameter p of spectrum s by the fit's variables.
Terms JointFitter::termsOf(int s, int parameter, const std::vector<double>& q) const {
  const int c = map_.column[static_cast<size_t>(parameter)];
  if (c < 0) return {};
  return columnTerms(s, c, map_.factor[static_cast<size_t>(parameter)], q);
}

// Column c of spectrum s's model (times coefficient) by the fit's variables; a bin left empty
// has no spread of its own.
Terms JointFitter::columnTerms(int s, int c, double coefficient, const std::vector<double>& q) const {
  Terms t;
  if (c >= map_.histogramColumn) {
    const int k = c - map_.histogramColumn;
    if (amplitudes_[static_cast<size_t>(s)][static_cast<size_t>(k)] > 0.0) t.emplace_back(s * local_ + own_ + k, coefficient);
    return t;
  }
  const int li = columnLaw_[static_cast<size_t>(c)];
  if (li < 0) {
    const int k = static_cast<int>(std::find(localColumns_.begin(), localColumns_.end(), c) - localColumns_.begin());
    t.emplace_back(s * local_ + k, coefficient);
    return t;
  }
  const ParameterLaw& law = laws_.laws[static_cast<size_t>(li)];
  const LawPoint p = evaluateLaw(law, q.data(), variable_[static_cast<size_t>(s)][static_cast<size_t>(li)]);
  for (int j = 0; j < law.valueCount(); ++j) {
    const int g = valueIndex_[static_cast<size_t>(law.first + j)];
    if (g >= 0) t.emplace_back(top_ + g, coefficient * p.d[j]);
  }
  return t;
}

// The spread of a derived quantity under the noise: t' (H^-1 - H^-1 P H^-1) t, scaled as the
// errors are, where the penalty P steadies the bins but is no measurement of them.
double JointFitter::errorOf(const JointOutcome& o, const Terms& t) const {
  if (!o.covarianceDefined) return kNaN;
  double sum = 0.0;
  for (const auto& [a, ga] : t)
    for (const auto& [b, gb] : t) sum += ga * gb * o.covariance.at(a, b);
  std::vector<double> u(static_cast<size_t>(bins_));
  for (int s = 0; s < spectra_ && bins_ > 0; ++s) {
    const std::vector<double>& x = amplitudes_[static_cast<size_t>(s)];
    for (int k = 0; k < bins_; ++k) {
      u[static_cast<size_t>(k)] = 0.0;
      if (x[static_cast<size_t>(k)] > 0.0)
        for (const auto& [a, ga] : t) u[static_cast<size_t>(k)] += ga * o.covariance.at(s * local_ + own_ + k, a);
    }
    const std::vector<double>& pen = penalty_[static_cast<size_t>(s)];
    for (int k = 0; k < bins_; ++k)
      for (int j = 0; j < bins_; ++j) sum -= u[static_cast<size_t>(k)] * pen[static_cast<size_t>(k * bins_ + j)] * u[static_cast<size_t>(j)];
  }
  return std::sqrt(std::max(0.0, o.covarianceScale * sum));
}

// The effective number of fitted values: every variable but the empty bins, less each
// spectrum's trace of H^-1 P over its bins.
double JointFitter::effectiveValues(const JointOutcome& o, const std::vector<double>& z) const {
  double k = static_cast<double>(z.size()) - static_cast<double>(spectra_) * bins_;
  for (int s = 0; s < spectra_; ++s) k += effectiveBins(o, s);
  return k;
}

// Spectrum s's bins the solution keeps, less the trace of H^-1 P over them.
double JointFitter::effectiveBins(const JointOutcome& o, int s) const {
  const std::vector<double>& x = amplitudes_[static_cast<size_t>(s)];
  const std::vector<double>& pen = penalty_[static_cast<size_t>(s)];
  double k = 0.0;
  for (int a = 0; a < bins_; ++a) {
    if (!(x[static_cast<size_t>(a)] > 0.0)) continue;
    k += 1.0;
    for (int b = 0; b < bins_ && o.covarianceDefined; ++b)
      if (x[static_cast<size_t>(b)] > 0.0)
        k -= o.covariance.at(s * local_ + own_ + a, s * local_ + own_ + b) * pen[static_cast<size_t>(b * bins_ + a)];
  }
  return k;
}

void JointFitter::report(JointOutcome& o, const std::vector<double>& z) {
  o.model = work_;
  // The covariance over every value but the bins a spectrum's solution leaves empty.
  std::vector<char> kept(z.size(), 1);
  for (size_t j = 0; j < z.size(); ++j) kept[j] = !isBin(j) || z[j] > 0.0;
  BlockArrow keptNormal;
  if (bins_ > 0) damped(normal_, 0.0, kept, own_, keptNormal);
  o.covarianceDefined = invertBlockArrow(bins_ > 0 ? keptNormal : normal_, o.covariance);
  if (bins_ > 0)
    for (char k : kept) o.empty.push_back(k ? 0 : 1);
  if (bins_ > 0) {
    // A histogram's bins count by their effective number, as in the fit of one spectrum.
    const double dof = o.degreesOfFreedom + static_cast<double>(z.size()) - effectiveValues(o, z);
    o.degreesOfFreedom = static_cast<int>(std::lround(dof));
    o.reducedChiSquare = o.chiSquare / dof;
  }
  const double scale = std::max(1.0, o.reducedChiSquare);
  o.covarianceScale = scale;
  const std::vector<double> q = lawValues(z);
  std::vector<std::string> localNames;
  for (int k = 0; k < own_; ++k)
    localNames.push_back(work_.parameters[static_cast<size_t>(map_.freeParameters[static_cast<size_t>(localColumns_[static_cast<size_t>(k)])])].name);
  for (const sites::Site& site : work_.sites)
    for (int k = 0; site.form == sites::DistributionForm::kHistogram && k < site.bins; ++k) {
      char centre[40];
      std::snprintf(centre, sizeof centre, "%.6g", site.binCentre(k));
      localNames.push_back(site.name + ".P(" + centre + ")");
    }
  for (int s = 0; s < spectra_; ++s)
    for (const std::string& name : localNames) o.names.push_back(req_.spectra[static_cast<size_t>(s)].name + ": " + name);
  for (size_t v = 0; v < laws_.values.size(); ++v)
    if (valueIndex_[v] >= 0) o.names.push_back(laws_.values[v].name);
  for (const ParameterLaw& law : laws_.laws)
    for (int j = 0; j < law.valueCount(); ++j) {
      const size_t v = static_cast<size_t>(law.first + j);
      JointValueResult r;
      r.name = laws_.values[v].name;
      r.parameter = work_.parameters[static_cast<size_t>(law.parameter)].name;
      r.law = law.kind;
      r.variable = law.variable;
      r.value = q[v];
      r.fixed = valueIndex_[v] < 0;
      r.error = r.fixed ? 0.0 : errorOf(o, {{top_ + valueIndex_[v], 1.0}});
      o.values.push_back(r);
    }
  for (int s = 0; s < spectra_; ++s) {
    const size_t si = static_cast<size_t>(s);
    JointSpectrumResult r;
    r.name = req_.spectra[si].name;
    r.chiSquare = dataChi_[si];
    for (double w : req_.spectra[si].weights) r.weightedChannels += w > 0.0 ? 1 : 0;
    r.degreesOfFreedom = r.weightedChannels - own_ - effectiveBins(o, s) - static_cast<double>(shared_) / spectra_;
    r.curve = models_[si]->curve();
    r.freeValues.assign(theta_[si].begin(), theta_[si].begin() + map_.histogramColumn);
    r.amplitudes = amplitudes_[si];
    r.variable = variable_[si];
    const std::vector<double> full = sites::fullValues(work_, theta_[si]);
    for (size_t p = 0; p < work_.parameters.size(); ++p) {
      sites::FittedValue v;
      v.name = work_.parameters[p].name;
      v.value = full[p];
      v.tied = work_.parameters[p].tie >= 0;
      const Terms t = termsOf(s, static_cast<int>(p), q);
      v.fixed = t.empty();
      v.error = v.fixed ? 0.0 : errorOf(o, t);
      r.parameters.push_back(v);
    }
    auto columnError = [&](const sites::ColumnTerms& g) {
      Terms t;
      for (const auto& [c, coefficient] : g) {
        const Terms u = columnTerms(s, c, coefficient, q);
        t.insert(t.end(), u.begin(), u.end());
      }
      return errorOf(o, t);
    };
    r.distributions = sites::distributionResults(work_, map_, full, r.amplitudes, smoothing_, columnError);
    // Each site's area and its share of all, the errors through the whole covariance.
    std::vector<Terms> grads;
    std::vector<double> areas;
    int offset = 0;
    for (const sites::Site& site : work_.sites) {
      Terms g;
      double a = 0.0;
      auto add = [&](int index) {
        a += full[static_cast<size_t>(index)];
        const Terms t = termsOf(s, index, q);
        g.insert(g.end(), t.begin(), t.end());
      };
      if (site.form == sites::DistributionForm::kHistogram) {
        for (int k = 0; k < site.bins; ++k) {
          a += r.amplitudes[static_cast<size_t>(offset + k)];
          const Terms t = columnTerms(s, map_.histogramColumn + offset + k, 1.0, q);
          g.insert(g.end(), t.begin(), t.end());
        }
        offset += site.bins;
      } else if (site.form == sites::DistributionForm::kGaussians)
        for (const sites::Component& c : site.components) add(c.area);
      else if (site.slot[sites::kArea] >= 0)
        add(site.slot[sites::kArea]);
      grads.push_back(std::move(g));
      areas.push_back(a);
    }
    double total = 0.0;
    Terms gTotal;
    for (size_t k = 0; k < areas.size(); ++k) {
      total += areas[k];
      gTotal.insert(gTotal.end(), grads[k].begin(), grads[k].end());
    }
    for (size_t k = 0; k < areas.size(); ++k) {
      sites::SiteAreaValue v;
      v.name = work_.sites[k].name;
      v.area = areas[k];
      v.areaError = errorOf(o, grads[k]);
      v.fraction = areas[k] / total;
      Terms g;
      for (auto [c, d] : grads[k]) g.emplace_back(c, d / total);
      for (auto [c, d] : gTotal) g.emplace_back(c, -areas[k] * d / (total * total));
      v.fractionError = errorOf(o, g);
      r.sites.push_back(v);
    }
    o.spectra.push_back(std::move(r));
  }
}

}  // namespace qfv::joint::detail
