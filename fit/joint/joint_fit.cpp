#include "fit/joint/joint_fit.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <memory>
#include <thread>

#include "fit/joint/spectrum_model.h"
#include "fit/sites/descent_rules.h"
#include "fit/sites/distribution_results.h"
#include "fit/sites/linear_algebra.h"
#include "fit/sites/site_lines.h"
#include "fit/sites/stop_check.h"

namespace qfv::joint {

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// A derivative of a reported quantity by the fit's variables: (variable, coefficient).
using Terms = std::vector<std::pair<int, double>>;

class JointFitter {
 public:
  JointFitter(const sites::SiteModel& model, const JointLaws& laws, const JointRequest& request)
      : laws_(laws), req_(request), work_(model) {}

  JointOutcome run();

 private:
  const JointLaws& laws_;
  const JointRequest& req_;
  sites::SiteModel work_;  // the model with every jointly fitted value made free
  sites::ColumnMap map_;
  // A spectrum's own variables: its own free values (own_ of them), then its histogram's bins.
  int spectra_ = 0, local_ = 0, shared_ = 0, top_ = 0, own_ = 0, bins_ = 0;
  std::vector<int> columnLaw_;     // by column of work_: the law, or -1 for the spectrum's own
  std::vector<int> localColumns_;  // the columns each spectrum has of its own
  std::vector<int> valueIndex_;    // by value of the laws: its shared variable, or -1 when fixed
  std::vector<std::vector<double>> variable_;  // by spectrum, by law
  std::vector<double> lower_, upper_;
  std::vector<std::unique_ptr<SpectrumModel>> models_;
  std::vector<std::vector<double>> theta_, design_, sharedNormal_, sharedGradient_;
  std::vector<double> chi_, dataChi_;  // chi-square with the histograms' penalty, and without
  // By spectrum: its histograms' second-difference penalty (bins_ x bins_) and bin areas.
  std::vector<std::vector<double>> penalty_, amplitudes_;
  std::vector<double> smoothing_;  // each site's weight of its penalty
  std::vector<char> stopped_;      // by spectrum: its bins' solution was stopped
  BlockArrow normal_;
  std::vector<double> gradient_;  // half the gradient of chi-square, by variable

  std::string prepare(std::vector<double>& z);
  std::vector<double> lawValues(const std::vector<double>& z) const;
  void spectrumPass(int s, const std::vector<double>& z, const std::vector<double>& q, bool derivatives);
  void solveBins(int s, std::vector<double>& theta);
  void makePenalty(int s);
  bool evaluate(std::vector<double>& z, bool derivatives, double& objective);
  bool isBin(size_t variable) const {
    return variable < static_cast<size_t>(top_) && static_cast<int>(variable) % local_ >= own_;
  }
  Terms termsOf(int s, int parameter, const std::vector<double>& q) const;
  Terms columnTerms(int s, int column, double coefficient, const std::vector<double>& q, const std::vector<double>& z) const;
  double errorOf(const JointOutcome& o, const Terms& t) const;
  double effectiveValues(const JointOutcome& o, const std::vector<double>& z) const;
  double effectiveBins(const JointOutcome& o, int s) const;
  void report(JointOutcome& o, const std::vector<double>& z);
};

std::string JointFitter::prepare(std::vector<double>& z) {
  spectra_ = static_cast<int>(req_.spectra.size());
  if (spectra_ == 0) return "no spectrum to fit";
  for (const sites::Site& site : work_.sites)
    if (site.form == sites::DistributionForm::kHistogram && site.autoSmoothing)
      return site.name + ": a joint fit takes a histogram's smoothing as a number, not \"auto\"";
  for (const ParameterLaw& l : laws_.laws) work_.parameters[static_cast<size_t>(l.parameter)].fixed = false;
  map_ = sites::makeColumnMap(work_);
  columnLaw_.assign(static_cast<size_t>(map_.columns), -1);
  for (int c = 0; c < map_.histogramColumn; ++c) {
    const int p = map_.freeParameters[static_cast<size_t>(c)];
    for (size_t k = 0; k < laws_.laws.size(); ++k)
      if (laws_.laws[k].parameter == p) columnLaw_[static_cast<size_t>(c)] = static_cast<int>(k);
    if (columnLaw_[static_cast<size_t>(c)] < 0) localColumns_.push_back(c);
  }
  own_ = static_cast<int>(localColumns_.size());
  // Each spectrum's bins are its own values, solved by its own non-negative step.
  for (int c = map_.histogramColumn; c < map_.columns; ++c) localColumns_.push_back(c);
  bins_ = map_.columns - map_.histogramColumn;
  local_ = static_cast<int>(localColumns_.size());
  for (const sites::Site& site : work_.sites) smoothing_.push_back(site.smoothing);
  for (const JointValue& v : laws_.values) valueIndex_.push_back(v.fixed ? -1 : shared_++);
  top_ = spectra_ * local_;
  z.assign(static_cast<size_t>(top_ + shared_), 0.0);
  lower_.assign(z.size(), -sites::kUnbounded);
  upper_.assign(z.size(), sites::kUnbounded);
  int weighted = 0;
  for (int s = 0; s < spectra_; ++s) {
    const JointSpectrum& sp = req_.spectra[static_cast<size_t>(s)];
    if (sp.velocity.size() != sp.counts.size() || sp.weights.size() != sp.counts.size())
      return sp.name + ": the channels' velocities, counts and weights differ in number";
    for (double w : sp.weights) weighted += w > 0.0 ? 1 : 0;
    const bool own = sp.start.size() == work_.parameters.size();
    for (int k = own_; k < local_; ++k) {
      const size_t i = static_cast<size_t>(s * local_ + k);
      lower_[i] = 0.0;
      z[i] = 0.0;
    }
    for (int k = 0; k < own_; ++k) {
      const int p = map_.freeParameters[static_cast<size_t>(localColumns_[static_cast<size_t>(k)])];
      const sites::Parameter& q = work_.parameters[static_cast<size_t>(p)];
      const double start = own && std::isfinite(sp.start[static_cast<size_t>(p)]) ? sp.start[static_cast<size_t>(p)] : q.value;
      const size_t i = static_cast<size_t>(s * local_ + k);
      lower_[i] = q.min;
      upper_[i] = q.max;
      z[i] = std::clamp(start, q.min, q.max);
    }
    std::vector<double> x;
    for (const ParameterLaw& l : laws_.laws) {
      double value = 0.0;
      if (l.kind != LawKind::kShared) {
        const std::string& p = work_.parameters[static_cast<size_t>(l.parameter)].name;
        auto it = std::find_if(sp.metadata.begin(), sp.metadata.end(), [&](const auto& m) { return m.first == l.variable; });
        if (it == sp.metadata.end()) return sp.name + ": no " + l.variable + " in its metadata (the law of " + p + " needs it)";
        if (!metadataNumber(it->second, value))
          return sp.name + ": " + l.variable + " \"" + it->second + "\" is not a number (the law of " + p + " needs one)";
        if (l.kind != LawKind::kLinear && value < 0.0)
          return sp.name + ": " + l.variable + " " + it->second + " is below 0 K (the " + lawName(l.kind) + " law of " + p + ")";
      }
      x.push_back(value);
    }
    variable_.push_back(std::move(x));
  }
  for (size_t v = 0; v < laws_.values.size(); ++v) {
    if (valueIndex_[v] < 0) continue;
    const size_t i = static_cast<size_t>(top_ + valueIndex_[v]);
    lower_[i] = laws_.values[v].min;
    upper_[i] = laws_.values[v].max;
    z[i] = std::clamp(laws_.values[v].value, lower_[i], upper_[i]);
  }
  if (z.empty()) return "the model has no free value";
  if (weighted <= static_cast<int>(z.size()) + 1)
    return "the spectra have " + std::to_string(weighted) + " weighted channels, too few for " + std::to_string(z.size()) +
           " free values";
  for (int s = 0; s < spectra_; ++s) {
    const JointSpectrum& sp = req_.spectra[static_cast<size_t>(s)];
    models_.push_back(std::make_unique<SpectrumModel>(work_, sp.velocity));
    design_.emplace_back(sp.velocity.size() * static_cast<size_t>(local_ + shared_), 0.0);
  }
  theta_.assign(static_cast<size_t>(spectra_), std::vector<double>(static_cast<size_t>(map_.columns)));
  sharedNormal_.assign(static_cast<size_t>(spectra_), std::vector<double>(static_cast<size_t>(shared_) * shared_));
  sharedGradient_.assign(static_cast<size_t>(spectra_), std::vector<double>(static_cast<size_t>(shared_)));
  chi_.assign(static_cast<size_t>(spectra_), 0.0);
  dataChi_.assign(static_cast<size_t>(spectra_), 0.0);
  penalty_.assign(static_cast<size_t>(spectra_), {});
  amplitudes_.assign(static_cast<size_t>(spectra_), std::vector<double>(static_cast<size_t>(bins_), 0.0));
  stopped_.assign(static_cast<size_t>(spectra_), 0);
  normal_.reset(spectra_, local_, shared_);
  gradient_.assign(z.size(), 0.0);
  return {};
}

// Every value of the laws at the variables z (the fixed ones as given).
std::vector<double> JointFitter::lawValues(const std::vector<double>& z) const {
  std::vector<double> q;
  for (size_t v = 0; v < laws_.values.size(); ++v)
    q.push_back(valueIndex_[v] < 0 ? laws_.values[v].value : z[static_cast<size_t>(top_ + valueIndex_[v])]);
  return q;
}

// Spectrum s at z: its curve and chi-square, and with derivatives its blocks of the normal
// matrix and gradient (the shared rows into buffers of its own, summed afterwards).
void JointFitter::spectrumPass(int s, const std::vector<double>& z, const std::vector<double>& q, bool derivatives) {
  const size_t si = static_cast<size_t>(s);
  std::vector<double>& theta = theta_[si];
  for (int k = 0; k < local_; ++k) theta[static_cast<size_t>(localColumns_[static_cast<size_t>(k)])] = z[static_cast<size_t>(s * local_ + k)];
  for (int c = 0; c < map_.columns; ++c)
    if (columnLaw_[static_cast<size_t>(c)] >= 0)
      theta[static_cast<size_t>(c)] =
          evaluateLaw(laws_.laws[static_cast<size_t>(columnLaw_[static_cast<size_t>(c)])], q.data(),
                      variable_[si][static_cast<size_t>(columnLaw_[static_cast<size_t>(c)])]).value;
  SpectrumModel& m = *models_[si];
  if (bins_ > 0) {
    solveBins(s, theta);
    if (derivatives) m.evaluate(theta, true);
  } else {
    m.evaluate(theta, derivatives);
  }
  const JointSpectrum& sp = req_.spectra[si];
  const size_t n = sp.counts.size();
  const std::vector<double>& y = m.curve();
  double chi = 0.0;
  for (size_t i = 0; i < n; ++i) {
    const double r = y[i] - sp.counts[i];
    chi += sp.weights[i] * r * r;
  }
  dataChi_[si] = chi;
  const std::vector<double>& amps = amplitudes_[si];
  const std::vector<double>& pen = penalty_[si];
  for (int u = 0; u < bins_; ++u)
    for (int v = 0; v < bins_; ++v) chi += amps[static_cast<size_t>(u)] * pen[static_cast<size_t>(u * bins_ + v)] * amps[static_cast<size_t>(v)];
  chi_[si] = chi;
  if (!derivatives) return;
  // The design matrix: the spectrum's own columns, then each shared variable's column through the laws.
  const int width = local_ + shared_;
  std::vector<double>& x = design_[si];
  std::fill(x.begin(), x.end(), 0.0);
  for (int k = 0; k < local_; ++k) std::copy(m.column(localColumns_[static_cast<size_t>(k)]), m.column(localColumns_[static_cast<size_t>(k)]) + n, x.begin() + static_cast<long>(k * n));
  for (int c = 0; c < map_.columns; ++c) {
    const int li = columnLaw_[static_cast<size_t>(c)];
    if (li < 0) continue;
    const ParameterLaw& law = laws_.laws[static_cast<size_t>(li)];
    const LawPoint p = evaluateLaw(law, q.data(), variable_[si][static_cast<size_t>(li)]);
    for (int j = 0; j < law.valueCount(); ++j) {
      const int g = valueIndex_[static_cast<size_t>(law.first + j)];
      if (g < 0 || p.d[j] == 0.0) continue;
      double* out = x.data() + static_cast<size_t>(local_ + g) * n;
      const double* col = m.column(c);
      for (size_t i = 0; i < n; ++i) out[i] += p.d[j] * col[i];
    }
  }
  std::vector<double> wr(n), wa(n);
  for (size_t i = 0; i < n; ++i) wr[i] = sp.weights[i] * (y[i] - sp.counts[i]);
  double* a = normal_.blockA(s);
  double* b = normal_.blockB(s);
  std::vector<double>& cs = sharedNormal_[si];
  for (int u = 0; u < width; ++u) {
    const double* cu = x.data() + static_cast<size_t>(u) * n;
    double g = 0.0;
    for (size_t i = 0; i < n; ++i) {
      wa[i] = sp.weights[i] * cu[i];
      g += wr[i] * cu[i];
    }
    if (u < local_) gradient_[static_cast<size_t>(s * local_ + u)] = g;
    else sharedGradient_[si][static_cast<size_t>(u - local_)] = g;
    for (int v = u; v < width; ++v) {
      const double* cv = x.data() + static_cast<size_t>(v) * n;
      double sum = 0.0;
      for (size_t i = 0; i < n; ++i) sum += wa[i] * cv[i];
      if (v < local_) a[u * local_ + v] = a[v * local_ + u] = sum;
      else if (u < local_) b[u * shared_ + v - local_] = sum;
      else cs[static_cast<size_t>((u - local_) * shared_ + v - local_)] = cs[static_cast<size_t>((v - local_) * shared_ + u - local_)] = sum;
    }
  }
  // The penalty's part of the bins' rows.
  for (int u = 0; u < bins_; ++u) {
    double g = 0.0;
    for (int v = 0; v < bins_; ++v) {
      const double pv = pen[static_cast<size_t>(u * bins_ + v)];
      a[(own_ + u) * local_ + own_ + v] += pv;
      g += pv * amps[static_cast<size_t>(v)];
    }
    gradient_[static_cast<size_t>(s * local_ + own_ + u)] += g;
  }
}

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

// Every spectrum at z, on the request's threads; false when a stop was asked for.
bool JointFitter::evaluate(std::vector<double>& z, bool derivatives, double& objective) {
  if (req_.stop && req_.stop()) return false;
  const std::vector<double> q = lawValues(z);
  const int threads = std::clamp(req_.threads, 1, spectra_);
  // A long pass over many spectra asks again every few spectra.
  std::atomic<bool> stopped{false};
  auto work = [&](int t) {
    for (int s = t, k = 0; s < spectra_ && !stopped.load(std::memory_order_relaxed); s += threads, ++k) {
      if (k % 8 == 7 && req_.stop && req_.stop()) stopped = true;
      else spectrumPass(s, z, q, derivatives);
    }
  };
  std::vector<std::thread> pool;
  for (int t = 1; t < threads; ++t) pool.emplace_back(work, t);
  work(0);
  for (std::thread& t : pool) t.join();
  if (stopped || std::any_of(stopped_.begin(), stopped_.end(), [](char c) { return c != 0; })) return false;
  // The bins the spectra's own steps solved are the point's.
  for (int s = 0; s < spectra_; ++s)
    for (int k = 0; k < bins_; ++k) z[static_cast<size_t>(s * local_ + own_ + k)] = amplitudes_[static_cast<size_t>(s)][static_cast<size_t>(k)];
  objective = 0.0;
  for (double c : chi_) objective += c;
  if (derivatives) {
    std::fill(normal_.c.begin(), normal_.c.end(), 0.0);
    for (int g = 0; g < shared_; ++g) gradient_[static_cast<size_t>(top_ + g)] = 0.0;
    for (int s = 0; s < spectra_; ++s) {
      for (size_t k = 0; k < normal_.c.size(); ++k) normal_.c[k] += sharedNormal_[static_cast<size_t>(s)][k];
      for (int g = 0; g < shared_; ++g) gradient_[static_cast<size_t>(top_ + g)] += sharedGradient_[static_cast<size_t>(s)][static_cast<size_t>(g)];
    }
  }
  return true;
}

// The normal matrix damped by 1 + mu on its diagonal (a block's first own variables only: its
// bins are solved again at every step), the variables not in the step made inert.
BlockArrow damped(const BlockArrow& m, double mu, const std::vector<char>& inStep, int own) {
  BlockArrow d = m;
  const int l = m.local, g = m.shared, top = m.blocks * m.local;
  for (int s = 0; s < m.blocks; ++s) {
    double* a = d.blockA(s);
    double* b = d.blockB(s);
    for (int k = 0; k < l; ++k) {
      if (k < own) a[k * l + k] *= 1.0 + mu;
      if (inStep[static_cast<size_t>(s * l + k)]) continue;
      for (int j = 0; j < l; ++j) a[k * l + j] = a[j * l + k] = 0.0;
      for (int j = 0; j < g; ++j) b[k * g + j] = 0.0;
      a[k * l + k] = 1.0;
    }
  }
  for (int k = 0; k < g; ++k) {
    d.c[static_cast<size_t>(k * g + k)] *= 1.0 + mu;
    if (inStep[static_cast<size_t>(top + k)]) continue;
    for (int j = 0; j < g; ++j) d.c[static_cast<size_t>(k * g + j)] = d.c[static_cast<size_t>(j * g + k)] = 0.0;
    for (int s = 0; s < m.blocks; ++s)
      for (int i = 0; i < l; ++i) d.blockB(s)[i * g + k] = 0.0;
    d.c[static_cast<size_t>(k * g + k)] = 1.0;
  }
  return d;
}

JointOutcome JointFitter::run() {
  JointOutcome o;
  std::vector<double> z;
  o.message = prepare(z);
  if (!o.message.empty()) return o;
  double objective = 0.0;
  if (!evaluate(z, true, objective)) {
    o.status = JointStatus::kStopped;
    o.message = "stopped";
    return o;
  }
  if (!std::isfinite(objective)) {
    o.message = "the model cannot be evaluated at the start values (a width of zero?)";
    return o;
  }
  int weighted = 0;
  for (const JointSpectrum& sp : req_.spectra)
    for (double w : sp.weights) weighted += w > 0.0 ? 1 : 0;
  const int dof = weighted - static_cast<int>(z.size());
  // As the fit of one spectrum: the bins are not counted for the tolerance.
  const double tolerance = sites::descent::tolerance(objective, dof + spectra_ * bins_);
  double mu = sites::descent::kStartDamping;
  bool converged = false, stalled = false, stopped = false;
  int iterations = 0;
  const size_t count = z.size();
  while (iterations < req_.maxIterations) {
    // A value held at a bound by the descent takes no part in the step.
    std::vector<char> inStep(count, 1);
    bool any = false;
    // A bin the spectrum's solution leaves empty takes no part either.
    for (size_t j = 0; j < count; ++j) {
      if (isBin(j)) {
        inStep[j] = z[j] > 0.0 ? 1 : 0;
        continue;
      }
      const bool held = sites::descent::heldAtBound(z[j], lower_[j], upper_[j], gradient_[j]);
      inStep[j] = held ? 0 : 1;
      any = any || !held;
    }
    if (!any) {
      converged = true;
      break;
    }
    std::vector<double> rhs(count);
    for (size_t j = 0; j < count; ++j) rhs[j] = inStep[j] ? -gradient_[j] : 0.0;
    // Converged when the Gauss-Newton step promises a negligible drop of chi-square.
    {
      std::vector<double> step = rhs;
      if (solveBlockArrow(damped(normal_, 0.0, inStep, own_), step)) {
        double predicted = 0.0;
        for (size_t j = 0; j < count; ++j)
          if (!isBin(j)) predicted -= 0.5 * step[j] * gradient_[j] * inStep[j];
        if (sites::descent::negligiblePromise(predicted, tolerance)) {
          converged = true;
          break;
        }
      }
    }
    ++iterations;
    bool accepted = false;
    while (!accepted) {
      std::vector<double> step = rhs;
      if (solveBlockArrow(damped(normal_, mu, inStep, own_), step)) {
        std::vector<double> trial = z;
        for (size_t j = 0; j < count; ++j)
          if (inStep[j]) trial[j] = std::clamp(z[j] + step[j], lower_[j], upper_[j]);
        double value = 0.0;
        if (!evaluate(trial, false, value)) {
          stopped = true;
          break;
        }
        if (std::isfinite(value) && value <= objective) {
          accepted = true;
          const double drop = objective - value;
          z = trial;
          objective = value;
          mu = sites::descent::lessDamping(mu);
          if (sites::descent::negligibleDrop(drop, tolerance)) converged = true;
          break;
        }
      }
      if (!sites::descent::moreDamping(mu)) break;
    }
    if (stopped || !evaluate(z, true, objective)) {
      stopped = true;
      break;
    }
    if (!accepted) {
      stalled = true;
      break;
    }
    if (converged) break;
  }
  if (stopped) {
    o.status = JointStatus::kStopped;
    o.message = "stopped";
    o.iterations = iterations;
    return o;
  }
  o.status = converged ? JointStatus::kConverged : JointStatus::kNotConverged;
  if (!converged) o.message = sites::descent::notConvergedReason(stalled);
  o.iterations = iterations;
  o.chiSquare = 0.0;
  for (double c : dataChi_) o.chiSquare += c;
  o.degreesOfFreedom = dof;
  o.reducedChiSquare = o.chiSquare / dof;
  report(o, z);
  return o;
}

// The derivative of parameter p of spectrum s by the fit's variables.
Terms JointFitter::termsOf(int s, int parameter, const std::vector<double>& q) const {
  const int c = map_.column[static_cast<size_t>(parameter)];
  if (c < 0) return {};
  return columnTerms(s, c, map_.factor[static_cast<size_t>(parameter)], q, {});
}

// Column c of spectrum s's model (times coefficient) by the fit's variables; a bin left empty
// has no spread of its own.
Terms JointFitter::columnTerms(int s, int c, double coefficient, const std::vector<double>& q, const std::vector<double>&) const {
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
  o.covarianceDefined = invertBlockArrow(bins_ > 0 ? damped(normal_, 0.0, kept, own_) : normal_, o.covariance);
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
        const Terms u = columnTerms(s, c, coefficient, q, z);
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
          const Terms t = columnTerms(s, map_.histogramColumn + offset + k, 1.0, q, z);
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

}  // namespace

bool metadataNumber(const std::string& text, double& value) {
  const char* begin = text.c_str();
  char* end = nullptr;
  value = std::strtod(begin, &end);
  if (end == begin) return false;
  while (*end == ' ' || *end == '\t') ++end;
  return *end == '\0' && std::isfinite(value);
}

JointOutcome fitJoint(const sites::SiteModel& model, const JointLaws& laws, const JointRequest& request) {
  JointFitter f(model, laws, request);
  return f.run();
}

const char* jointStatusName(JointStatus s) {
  switch (s) {
    case JointStatus::kConverged: return "converged";
    case JointStatus::kNotConverged: return "not converged";
    case JointStatus::kStopped: return "stopped";
    case JointStatus::kFailed: break;
  }
  return "error";
}

}  // namespace qfv::joint
