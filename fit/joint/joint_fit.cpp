#include "fit/joint/joint_fit.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <memory>
#include <thread>

#include "fit/joint/joint_fitter.h"
#include "fit/joint/spectrum_model.h"
#include "fit/sites/descent_rules.h"
#include "fit/sites/site_kernel.h"
#include "fit/sites/site_lines.h"

namespace qfv::joint {

namespace detail {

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
  // Lines that are all plain Lorentzians, at any values: no Gaussian spread, no relaxation.
  fused_ = !work_.thick() && bins_ == 0 && std::all_of(work_.sites.begin(), work_.sites.end(), [](const sites::Site& site) {
             return site.kind != sites::SiteKind::kRelaxation && site.form != sites::DistributionForm::kGaussians &&
                    site.slot[sites::kSigma] < 0;
           });
  for (int s = 0; s < spectra_; ++s) {
    const JointSpectrum& sp = req_.spectra[static_cast<size_t>(s)];
    models_.push_back(std::make_unique<SpectrumModel>(work_, sp.velocity));
  }
  // The stored columns' design matrices are made when a spectrum first needs one.
  design_.assign(static_cast<size_t>(spectra_), {});
  columnVariables_.assign(static_cast<size_t>(spectra_), std::vector<ColumnVariables>(static_cast<size_t>(map_.columns)));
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
  if (fused_) {
    trialNormal_.reset(spectra_, local_, shared_);
    trialGradient_.assign(z.size(), 0.0);
  }
  return {};
}

// Every value of the laws at the variables z (the fixed ones as given), into q.
void JointFitter::lawValues(const std::vector<double>& z, std::vector<double>& q) const {
  q.resize(laws_.values.size());
  for (size_t v = 0; v < laws_.values.size(); ++v)
    q[v] = valueIndex_[v] < 0 ? laws_.values[v].value : z[static_cast<size_t>(top_ + valueIndex_[v])];
}

// Spectrum s at z: its curve and chi-square, and with derivatives its blocks of normal and
// gradient (the shared rows into buffers of its own, summed afterwards).
void JointFitter::spectrumPass(int s, const std::vector<double>& z, const std::vector<double>& q, bool derivatives,
                               BlockArrow& normal, std::vector<double>& gradient) {
  const size_t si = static_cast<size_t>(s);
  std::vector<double>& theta = theta_[si];
  std::vector<ColumnVariables>& variables = columnVariables_[si];
  for (int k = 0; k < local_; ++k) {
    const size_t c = static_cast<size_t>(localColumns_[static_cast<size_t>(k)]);
    theta[c] = z[static_cast<size_t>(s * local_ + k)];
    variables[c] = {1, {k, 0}, {1.0, 0.0}};
  }
  for (int c = 0; c < map_.columns; ++c) {
    const int li = columnLaw_[static_cast<size_t>(c)];
    if (li < 0) continue;
    const ParameterLaw& law = laws_.laws[static_cast<size_t>(li)];
    const LawPoint p = evaluateLaw(law, q.data(), variable_[si][static_cast<size_t>(li)]);
    theta[static_cast<size_t>(c)] = p.value;
    ColumnVariables& cv = variables[static_cast<size_t>(c)];
    cv.count = 0;
    for (int j = 0; j < law.valueCount(); ++j) {
      const int g = valueIndex_[static_cast<size_t>(law.first + j)];
      if (g < 0 || p.d[j] == 0.0) continue;
      cv.variable[cv.count] = local_ + g;
      cv.coef[cv.count++] = p.d[j];
    }
  }
  SpectrumModel& m = *models_[si];
  const JointSpectrum& sp = req_.spectra[si];
  if (derivatives && fused_ && m.evaluateSums(theta, sp.weights.data(), sp.counts.data())) {
    dataChi_[si] = chi_[si] = sites::weightedSquares(sp.weights.data(), m.curve().data(), sp.counts.data(), sp.counts.size());
    columnSums(s, m.sumGradient().data(), m.sumNormal().data(), normal, gradient);
    return;
  }
  if (bins_ > 0) {
    solveBins(s, theta);
    if (derivatives) m.evaluate(theta, true);
  } else {
    m.evaluate(theta, derivatives);
  }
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
  x.assign(n * static_cast<size_t>(width), 0.0);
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
  double* a = normal.blockA(s);
  double* b = normal.blockB(s);
  std::vector<double>& cs = sharedNormal_[si];
  for (int u = 0; u < width; ++u) {
    const double* cu = x.data() + static_cast<size_t>(u) * n;
    double g = 0.0;
    for (size_t i = 0; i < n; ++i) {
      wa[i] = sp.weights[i] * cu[i];
      g += wr[i] * cu[i];
    }
    if (u < local_) gradient[static_cast<size_t>(s * local_ + u)] = g;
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
    gradient[static_cast<size_t>(s * local_ + own_ + u)] += g;
  }
}

// Spectrum s's blocks from the sums over its model's columns: with T the columns by its
// variables at this point (own columns one each, a law's column by the law's derivatives),
// its normal sums are T' N T and its gradient T' g.
void JointFitter::columnSums(int s, const double* columnGradient, const double* columnNormal, BlockArrow& normal,
                             std::vector<double>& gradient) {
  const size_t si = static_cast<size_t>(s);
  const int columns = map_.columns;
  const std::vector<ColumnVariables>& t = columnVariables_[si];
  double* a = normal.blockA(s);
  double* b = normal.blockB(s);
  double* g = gradient.data() + static_cast<size_t>(s) * local_;
  std::vector<double>& cs = sharedNormal_[si];
  std::vector<double>& sg = sharedGradient_[si];
  std::fill(a, a + static_cast<size_t>(local_) * local_, 0.0);
  std::fill(b, b + static_cast<size_t>(local_) * shared_, 0.0);
  std::fill(g, g + local_, 0.0);
  std::fill(cs.begin(), cs.end(), 0.0);
  std::fill(sg.begin(), sg.end(), 0.0);
  for (int c = 0; c < columns; ++c) {
    const ColumnVariables& tc = t[static_cast<size_t>(c)];
    for (int i = 0; i < tc.count; ++i) {
      const int u = tc.variable[i];
      const double tu = tc.coef[i];
      (u < local_ ? g[u] : sg[static_cast<size_t>(u - local_)]) += tu * columnGradient[c];
      for (int d = 0; d < columns; ++d) {
        const ColumnVariables& td = t[static_cast<size_t>(d)];
        const double nu = tu * columnNormal[static_cast<size_t>(c) * columns + d];
        for (int k = 0; k < td.count; ++k) {
          const int v = td.variable[k];
          const double value = nu * td.coef[k];
          if (u < local_ && v < local_) a[u * local_ + v] += value;
          else if (u < local_) b[u * shared_ + v - local_] += value;
          else if (v >= local_) cs[static_cast<size_t>((u - local_) * shared_ + v - local_)] += value;
        }
      }
    }
  }
}

// Every spectrum at z, on the request's threads; false when a stop was asked for.
bool JointFitter::evaluate(std::vector<double>& z, bool derivatives, double& objective, BlockArrow& normal,
                           std::vector<double>& gradient) {
  if (req_.stop && req_.stop()) return false;
  lawValues(z, q_);
  const std::vector<double>& q = q_;
  const int threads = std::clamp(req_.threads, 1, spectra_);
  // A long pass over many spectra asks again every few spectra.
  std::atomic<bool> stopped{false};
  auto work = [&](int t) {
    for (int s = t, k = 0; s < spectra_ && !stopped.load(std::memory_order_relaxed); s += threads, ++k) {
      if (k % 8 == 7 && req_.stop && req_.stop()) stopped = true;
      else spectrumPass(s, z, q, derivatives, normal, gradient);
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
    std::fill(normal.c.begin(), normal.c.end(), 0.0);
    for (int g = 0; g < shared_; ++g) gradient[static_cast<size_t>(top_ + g)] = 0.0;
    for (int s = 0; s < spectra_; ++s) {
      for (size_t k = 0; k < normal.c.size(); ++k) normal.c[k] += sharedNormal_[static_cast<size_t>(s)][k];
      for (int g = 0; g < shared_; ++g) gradient[static_cast<size_t>(top_ + g)] += sharedGradient_[static_cast<size_t>(s)][static_cast<size_t>(g)];
    }
  }
  return true;
}

void damped(const BlockArrow& m, double mu, const std::vector<char>& inStep, int own, BlockArrow& d) {
  d = m;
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
}

JointOutcome JointFitter::run() {
  JointOutcome o;
  std::vector<double> z;
  o.message = prepare(z);
  if (!o.message.empty()) return o;
  double objective = 0.0;
  if (!evaluate(z, true, objective, normal_, gradient_)) {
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
    std::vector<char>& inStep = inStep_;
    inStep.assign(count, 1);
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
    std::vector<double>& rhs = rhs_;
    rhs.resize(count);
    for (size_t j = 0; j < count; ++j) rhs[j] = inStep[j] ? -gradient_[j] : 0.0;
    std::vector<double>& step = step_;
    // Converged when the Gauss-Newton step promises a negligible drop of chi-square.
    step.assign(rhs.begin(), rhs.end());
    damped(normal_, 0.0, inStep, own_, dampedNormal_);
    if (solveBlockArrow(dampedNormal_, step, solveWork_)) {
      double predicted = 0.0;
      for (size_t j = 0; j < count; ++j)
        if (!isBin(j)) predicted -= 0.5 * step[j] * gradient_[j] * inStep[j];
      if (sites::descent::negligiblePromise(predicted, tolerance)) {
        converged = true;
        break;
      }
    }
    ++iterations;
    bool accepted = false;
    while (!accepted) {
      step.assign(rhs.begin(), rhs.end());
      damped(normal_, mu, inStep, own_, dampedNormal_);
      if (solveBlockArrow(dampedNormal_, step, solveWork_)) {
        std::vector<double>& trial = trial_;
        trial.assign(z.begin(), z.end());
        for (size_t j = 0; j < count; ++j)
          if (inStep[j]) trial[j] = std::clamp(z[j] + step[j], lower_[j], upper_[j]);
        double value = 0.0;
        // A one-pass model takes the trial's sums with its value: they are the next step's if it is taken.
        if (!evaluate(trial, fused_, value, trialNormal_, trialGradient_)) {
          stopped = true;
          break;
        }
        if (std::isfinite(value) && value <= objective) {
          accepted = true;
          const double drop = objective - value;
          z.swap(trial);
          objective = value;
          if (fused_) {
            std::swap(normal_, trialNormal_);
            gradient_.swap(trialGradient_);
          }
          mu = sites::descent::lessDamping(mu);
          if (sites::descent::negligibleDrop(drop, tolerance)) converged = true;
          break;
        }
      }
      if (!sites::descent::moreDamping(mu)) break;
    }
    // The point's own evaluation, unless its trial's sums are at hand.
    if (stopped || ((!accepted || !fused_) && !evaluate(z, true, objective, normal_, gradient_))) {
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

}  // namespace detail

bool metadataNumber(const std::string& text, double& value) {
  const char* begin = text.c_str();
  char* end = nullptr;
  value = std::strtod(begin, &end);
  if (end == begin) return false;
  while (*end == ' ' || *end == '\t') ++end;
  return *end == '\0' && std::isfinite(value);
}

JointOutcome fitJoint(const sites::SiteModel& model, const JointLaws& laws, const JointRequest& request) {
  detail::JointFitter f(model, laws, request);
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
