#include "fit/sites/site_fit.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>

#include "fit/sites/descent_rules.h"
#include "fit/sites/distribution_results.h"
#include "fit/sites/line_profile.h"
#include "fit/sites/linear_algebra.h"
#include "fit/sites/physics_lines.h"
#include "fit/sites/relaxation_profile.h"
#include "fit/sites/site_kernel.h"
#include "fit/sites/site_lines.h"
#include "fit/sites/transmission.h"

namespace qfv::sites {

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
// The damping of a value of zero derivative, relative to the largest diagonal: it lifts the
// zero so the others step (a small diagonal keeps its own scale, whatever its unit).
constexpr double kDampingFloor = 1.0E-9;
// A value the others explain to this relative pivot is not determined by the data.
constexpr double kPivotTolerance = 1.0E-10;

// The error of a derived quantity from its variance (NaN when a term is undetermined).
double errorOf(double variance, double scale) { return std::isfinite(variance) ? std::sqrt(std::max(0.0, variance)) * scale : kNaN; }

std::string shortNumber(double v) {
  char s[32];
  std::snprintf(s, sizeof s, "%g", v);
  return s;
}

// One derivative term of a derived quantity: (variable column, coefficient).
using Terms = std::vector<std::pair<int, double>>;

// The fitter's buffers between fits on one thread, so a fit reuses the last one's storage.
struct FitterWorkspace {
  std::vector<std::vector<double>> doubles;
  std::vector<std::vector<int>> ints;
  std::vector<char> done;
  std::vector<Line> lines;
  std::vector<PassLine> passLines;
  std::vector<PassColumn> passColumns;
  std::vector<ColumnTerm> columnTerms;
  std::vector<ColumnUpdate> updates;
  std::unique_ptr<double[]> passScratch;
  size_t passScratchSize = 0;
};

// A buffer larger than this goes back to the heap rather than staying with the thread.
constexpr size_t kKeptBufferBytes = size_t{1} << 20;

FitterWorkspace& threadWorkspace() {
  thread_local FitterWorkspace w;
  return w;
}

// Swaps v with the pool's next buffer; to the fitter it comes empty, to the pool as it was left.
template <class T>
void trade(std::vector<T>& pooled, std::vector<T>& v, bool intoFitter) {
  v.swap(pooled);
  if (intoFitter) v.clear();
  else if (pooled.capacity() * sizeof(T) > kKeptBufferBytes) std::vector<T>().swap(pooled);
}

template <class T>
void trade(std::vector<std::vector<T>>& pool, size_t& at, std::vector<T>& v, bool intoFitter) {
  if (at == pool.size()) pool.emplace_back();
  trade(pool[at++], v, intoFitter);
}

class Fitter {
 public:
  Fitter(const SiteModel& model, const ModelFitRequest& request)
      : model_(model), req_(request), map_(makeColumnMap(model)), stop_(request.stopRequested) {
    tradeBuffers(true);
    n_ = static_cast<int>(request.velocity.size());
    free_ = map_.histogramColumn;
    bins_ = static_cast<int>(model.histogramBins());
    columns_ = map_.columns;
    y_.assign(static_cast<size_t>(n_), 0.0);
    lower_.reserve(static_cast<size_t>(free_));
    upper_.reserve(static_cast<size_t>(free_));
    theta_.reserve(static_cast<size_t>(free_));
    for (int p : map_.freeParameters) {
      const Parameter& q = model.parameters[static_cast<size_t>(p)];
      lower_.push_back(q.min);
      upper_.push_back(q.max);
      const double start = request.start.size() == model.parameters.size() ? request.start[static_cast<size_t>(p)] : q.value;
      theta_.push_back(std::clamp(std::isfinite(start) ? start : q.value, q.min, q.max));
    }
    amplitudes_.assign(static_cast<size_t>(bins_), 0.0);
    // Room for every site's lines at once (a Hamiltonian's eight), so the first
    // evaluation does not grow the list line by line.
    size_t lineCount = 0;
    for (const Site& s : model.sites)
      lineCount += (s.kind == SiteKind::kHamiltonian ? 8 : 6) *
                   std::max<size_t>(1, s.form == DistributionForm::kHistogram ? static_cast<size_t>(s.bins) : s.components.size());
    lines_.reserve(lineCount);
    smoothing_.reserve(model.sites.size());
    for (const Site& s : model.sites) {
      smoothing_.push_back(s.smoothing);
      autoSmoothing_ = autoSmoothing_ || (s.form == DistributionForm::kHistogram && s.autoSmoothing);
    }
    // Counted in a local, not through the member, so no step waits on the last one's store.
    int weighted = 0;
    for (int i = 0; i < n_; ++i) weighted += request.weights[static_cast<size_t>(i)] > 0.0;
    weighted_ = weighted;
    fused_ = !model.thick() && bins_ == 0;
    if (fused_) prepareBackgroundColumns();
    else jacobian_.assign(static_cast<size_t>(columns_) * n_, 0.0);
  }

  ~Fitter() { tradeBuffers(false); }
  Fitter(const Fitter&) = delete;
  Fitter& operator=(const Fitter&) = delete;

  ModelFitOutcome run();

 private:
  void tradeBuffers(bool intoFitter) {
    FitterWorkspace& w = threadWorkspace();
    size_t d = 0, i = 0;
    for (std::vector<double>* v : {&theta_, &lower_, &upper_, &amplitudes_, &y_, &jacobian_, &penalty_, &gram_,
                                   &trialGram_, &val_, &dp_, &dw_, &ds_, &dsplit_, &drate_, &smoothing_,
                                   &backgroundColumns_, &sumGradient_, &sumNormal_, &stepGradient_, &stepNormal_,
                                   &stepRhs_, &stepFactor_, &stepValues_, &stepTrial_, &stepAmplitudes_, &full_})
      trade(w.doubles, d, *v, intoFitter);
    for (std::vector<int>* v : {&backgroundSlot_, &stepVars_}) trade(w.ints, i, *v, intoFitter);
    trade(w.done, done_, intoFitter);
    trade(w.lines, lines_, intoFitter);
    trade(w.passLines, passLines_, intoFitter);
    trade(w.passColumns, passColumns_, intoFitter);
    trade(w.columnTerms, columnTerms_, intoFitter);
    trade(w.updates, updates_, intoFitter);
    // The pass's scratch is written before it is read, so it travels as it is.
    passScratch_.swap(w.passScratch);
    std::swap(passScratchSize_, w.passScratchSize);
  }
  struct Descent {
    bool converged = false, stalled = false;
  };
  Descent descend(double& objective, int& iterations);
  bool chooseSmoothing();
  double generalisedCrossValidation(double& effective);
  bool autoSmoothing_ = false;
  size_t autoSite() const {
    for (size_t k = 0; k < model_.sites.size(); ++k)
      if (model_.sites[k].autoSmoothing) return k;
    return 0;
  }
  std::vector<double> smoothing_;  // each site's weight of its penalty (histograms only)

 private:
  const SiteModel& model_;
  const ModelFitRequest& req_;
  ColumnMap map_;
  mutable StopCheck stop_;
  int n_ = 0, free_ = 0, bins_ = 0, columns_ = 0, weighted_ = 0;
  std::vector<double> theta_, lower_, upper_, amplitudes_;
  std::vector<double> y_, jacobian_;  // jacobian_: column c at c * n_
  std::vector<double> penalty_;       // bins_ x bins_
  // The bins' block of the normal matrix (penalty included) at theta_, and at the last trial.
  std::vector<double> gram_, trialGram_;
  std::vector<Line> lines_;
  std::vector<double> full_;  // every parameter's value at the last evaluation's theta
  std::vector<char> done_;
  std::vector<double> val_, dp_, dw_, ds_, dsplit_, drate_;
  TransmissionWork thick_;

  double* column(int c) { return jacobian_.data() + static_cast<size_t>(c) * n_; }

  // A model of Lorentzian lines without histogram takes its gradient and normal sums from one
  // pass over the channels; the background's columns, which no value moves, are made once.
  bool fused_ = false;
  bool sumsFromPass_ = false;  // the last evaluation with derivatives was such a pass
  std::vector<double> backgroundColumns_;  // by slot
  std::vector<int> backgroundSlot_;        // by column: its slot there, or -1
  std::vector<PassLine> passLines_;
  std::vector<PassColumn> passColumns_;
  std::vector<ColumnTerm> columnTerms_;
  std::unique_ptr<double[]> passScratch_;
  size_t passScratchSize_ = 0;
  std::vector<double> sumGradient_, sumNormal_;
  void prepareBackgroundColumns();
  std::vector<double> stepGradient_, stepNormal_, stepRhs_, stepFactor_, stepValues_, stepTrial_, stepAmplitudes_;
  std::vector<int> stepVars_;
  bool plainLorentzians() const;
  void sumsPass();

  void evaluate(const std::vector<double>& theta, const std::vector<double>& amplitudes, bool derivatives);
  void subtractLorentzianLine(const Line& l, bool derivatives, bool lineDerivatives);
  std::vector<ColumnUpdate> updates_;
  double dataChiSquare() const;
  double penaltyValue(const std::vector<double>& a) const;
  void makePenalty();
  void solveAmplitudes(const std::vector<double>& theta, std::vector<double>& amplitudes);
  std::vector<double> normalAt(const std::vector<int>& vars) const;
  std::vector<double> gradient() const;
  double quadratic(const std::vector<double>& cov, const Terms& g) const;
  void siteAreas(ModelFitOutcome& o, const std::vector<double>& full, const std::vector<double>& cov, double scale);
  static ModelFitOutcome& stopped(ModelFitOutcome& o, int iterations) {
    o.status = ModelFitStatus::kStopped;
    o.message = "stopped";
    o.iterations = iterations;
    return o;
  }
};

void Fitter::evaluate(const std::vector<double>& theta, const std::vector<double>& amplitudes, bool derivatives) {
  fullValues(model_, theta, full_, done_);
  const std::vector<double>& full = full_;
  expandLines(model_, map_, full, amplitudes, lines_, derivatives);
  const std::vector<double>& v = req_.velocity;
  const size_t n = static_cast<size_t>(n_);
  const bool pass = derivatives && fused_ && plainLorentzians();
  if (!pass && jacobian_.empty()) jacobian_.assign(static_cast<size_t>(columns_) * n_, 0.0);
  if (!pass) std::fill(jacobian_.begin() + (derivatives ? 0 : static_cast<long>(free_) * n_), jacobian_.end(), 0.0);
  if (derivatives) sumsFromPass_ = false;
  auto background = [&](int index, int power) {
    if (index < 0) return;
    const double value = full[static_cast<size_t>(index)];
    const int c = map_.column[static_cast<size_t>(index)];
    const double f = map_.factor[static_cast<size_t>(index)];
    for (size_t i = 0; i < n; ++i) {
      const double x = power == 0 ? 1.0 : power == 1 ? v[i] : v[i] * v[i];
      y_[i] += value * x;
      if (derivatives && !pass && c >= 0) column(c)[i] = f * x;
    }
  };
  if (derivatives && !pass) {
    std::fill(y_.begin(), y_.end(), 0.0);
    background(model_.baseLine, 0);
    background(model_.slope, 1);
    background(model_.curvature, 2);
  } else {
    // No column to write: the three terms in one loop, added in the same order.
    const int base = model_.baseLine, slope = model_.slope, curvature = model_.curvature;
    const double b = base >= 0 ? full[static_cast<size_t>(base)] : 0.0;
    const double s = slope >= 0 ? full[static_cast<size_t>(slope)] : 0.0;
    const double c = curvature >= 0 ? full[static_cast<size_t>(curvature)] : 0.0;
    for (size_t i = 0; i < n; ++i) {
      double y = 0.0;
      if (base >= 0) y += b * 1.0;
      if (slope >= 0) y += s * v[i];
      if (curvature >= 0) y += c * (v[i] * v[i]);
      y_[i] = y;
    }
  }
  if (model_.thick()) {
    thickAbsorberCounts(lines_, absorberOf(model_, map_, full), v.data(), n, y_.data(),
                        derivatives ? jacobian_.data() : nullptr, columns_, thick_);
    return;
  }
  if (pass) {
    if (!stop_()) sumsPass();
    return;
  }
  val_.resize(n);
  dp_.resize(n);
  dw_.resize(n);
  ds_.resize(n);
  for (const Line& l : lines_) {
    if (stop_()) return;
    const bool gaussian = l.sigma > 0.0 && !l.relaxation;
    // A line of no area (a bin the solution left empty) moves nothing but its area column.
    const bool lineDerivatives = derivatives && l.area != 0.0;
    if (!gaussian && !l.relaxation) {
      subtractLorentzianLine(l, derivatives, lineDerivatives);
      continue;
    }
    // Separate loops, so the Lorentzian one vectorises.
    if (l.relaxation) {
      dsplit_.resize(n);
      drate_.resize(n);
      for (size_t i = 0; i < n; ++i) {
        const RelaxationTerms t = relaxationLine(v[i], l.position, l.width, l.splitting, l.rate);
        val_[i] = t.value, dp_[i] = t.dPosition, dw_[i] = t.dWidth, dsplit_[i] = t.dSplitting, drate_[i] = t.dRate;
      }
    } else if (lineDerivatives && gaussian) {
      for (size_t i = 0; i < n; ++i) {
        const ProfileTerms t = voigt(v[i], l.position, l.width, l.sigma);
        val_[i] = t.value;
        dp_[i] = t.dPosition;
        dw_[i] = t.dWidth;
        ds_[i] = t.dSigma;
      }
    } else {
      for (size_t i = 0; i < n; ++i) val_[i] = voigtValue(v[i], l.position, l.width, l.sigma);
    }
    for (size_t i = 0; i < n; ++i) y_[i] -= l.area * val_[i];
    auto add = [&](const Gradient& g, const std::vector<double>& d, double scale) {
      for (int k = 0; k < g.count; ++k) {
        if (!derivatives && g.column[k] < free_) continue;
        double* col = column(g.column[k]);
        const double s = scale * g.coef[k];
        for (size_t i = 0; i < n; ++i) col[i] -= s * d[i];
      }
    };
    add(l.dArea, val_, 1.0);
    if (lineDerivatives) {
      add(l.dPosition, dp_, l.area);
      add(l.dWidth, dw_, l.area);
      if (gaussian) add(l.dSigma, ds_, l.area);
      if (l.relaxation) {
        add(l.dSplitting, dsplit_, l.area);
        add(l.dRate, drate_, l.area);
      }
    }
  }
}

// A Lorentzian line into the model and its columns, in one pass: the columns it moves are
// those evaluate's other lines reach through their gradients, with the same coefficients.
void Fitter::subtractLorentzianLine(const Line& l, bool derivatives, bool lineDerivatives) {
  updates_.clear();
  auto add = [&](const Gradient& g, int term, double scale) {
    for (int k = 0; k < g.count; ++k) {
      if (!derivatives && g.column[k] < free_) continue;
      updates_.push_back({column(g.column[k]), scale * g.coef[k], term});
    }
  };
  add(l.dArea, kProfileValue, 1.0);
  if (lineDerivatives) {
    add(l.dPosition, kProfileByPosition, l.area);
    add(l.dWidth, kProfileByWidth, l.area);
  }
  subtractLorentzian(req_.velocity.data(), static_cast<size_t>(n_), l.position, l.width, l.area, y_.data(), updates_.data(),
                     static_cast<int>(updates_.size()), lineDerivatives);
}

// The background's columns as evaluate writes them, a later term of a column replacing an earlier.
void Fitter::prepareBackgroundColumns() {
  const size_t n = static_cast<size_t>(n_);
  backgroundSlot_.assign(static_cast<size_t>(columns_), -1);
  const std::vector<double>& v = req_.velocity;
  for (const auto& [index, power] : {std::pair{model_.baseLine, 0}, {model_.slope, 1}, {model_.curvature, 2}}) {
    if (index < 0) continue;
    const int c = map_.column[static_cast<size_t>(index)];
    if (c < 0) continue;
    const double f = map_.factor[static_cast<size_t>(index)];
    int& slot = backgroundSlot_[static_cast<size_t>(c)];
    if (slot < 0) {
      slot = static_cast<int>(backgroundColumns_.size() / std::max<size_t>(1, n));
      backgroundColumns_.resize(backgroundColumns_.size() + n);
    }
    double* col = backgroundColumns_.data() + static_cast<size_t>(slot) * n;
    for (size_t i = 0; i < n; ++i) col[i] = f * (power == 0 ? 1.0 : power == 1 ? v[i] : v[i] * v[i]);
  }
}

bool Fitter::plainLorentzians() const {
  return std::all_of(lines_.begin(), lines_.end(), [](const Line& l) { return !(l.sigma > 0.0) && !l.relaxation; });
}

// The lines' terms gathered by column, each column's in the order evaluate's line-by-line
// loop subtracts them, then the pass over the channels.
void Fitter::sumsPass() {
  passLines_.clear();
  passLines_.reserve(lines_.size());
  passColumns_.resize(static_cast<size_t>(columns_));
  for (PassColumn& pc : passColumns_) pc.count = 0;
  // Counted first, then placed: each column's terms in the order of the lines and their terms.
  auto eachTerm = [&](auto&& use) {
    for (size_t k = 0; k < lines_.size(); ++k) {
      const Line& l = lines_[k];
      auto add = [&](const Gradient& g, int term, double scale) {
        for (int j = 0; j < g.count; ++j) use(g.column[j], ColumnTerm{3 * static_cast<int>(k) + term, scale * g.coef[j]});
      };
      add(l.dArea, kProfileValue, 1.0);
      if (l.area != 0.0) {
        add(l.dPosition, kProfileByPosition, l.area);
        add(l.dWidth, kProfileByWidth, l.area);
      }
    }
  };
  eachTerm([&](int c, const ColumnTerm&) { ++passColumns_[static_cast<size_t>(c)].count; });
  int first = 0;
  for (int c = 0; c < columns_; ++c) {
    PassColumn& pc = passColumns_[static_cast<size_t>(c)];
    const int slot = backgroundSlot_[static_cast<size_t>(c)];
    pc.start = slot >= 0 ? backgroundColumns_.data() + static_cast<size_t>(slot) * n_ : nullptr;
    pc.first = first;
    first += pc.count;
    pc.count = 0;
  }
  columnTerms_.resize(static_cast<size_t>(first));
  eachTerm([&](int c, const ColumnTerm& t) {
    PassColumn& pc = passColumns_[static_cast<size_t>(c)];
    columnTerms_[static_cast<size_t>(pc.first + pc.count++)] = t;
  });
  for (const Line& l : lines_) passLines_.push_back({l.position, l.width, l.area, l.area != 0.0});
  // Scratch the pass writes before it reads: taken without clearing.
  const size_t scratch = passScratchSize(static_cast<int>(passLines_.size()), columns_);
  if (scratch > passScratchSize_) passScratch_ = std::make_unique_for_overwrite<double[]>(passScratchSize_ = scratch);
  sumGradient_.resize(static_cast<size_t>(columns_));
  sumNormal_.resize(static_cast<size_t>(columns_) * columns_);
  lorentzianNormalSums(req_.velocity.data(), req_.weights.data(), req_.counts.data(), static_cast<size_t>(n_),
                       passLines_.data(), static_cast<int>(passLines_.size()), passColumns_.data(), columnTerms_.data(),
                       columns_, y_.data(), sumGradient_.data(), sumNormal_.data(), passScratch_.get());
  sumsFromPass_ = true;
}

double Fitter::dataChiSquare() const {
  return weightedSquares(req_.weights.data(), y_.data(), req_.counts.data(), y_.size());
}

// Computes a'Pa, which is 0 without histograms. It belongs to the objective that steps are judged
// by, but not to the reported chi-square.
double Fitter::penaltyValue(const std::vector<double>& a) const {
  double s = 0.0;
  for (int i = 0; i < bins_; ++i)
    for (int j = 0; j < bins_; ++j) s += a[i] * penalty_[i * bins_ + j] * a[j];
  return s;
}

// The second-difference penalty of each histogram, its weight made relative to how strongly
// the spectrum itself fixes one bin (the mean diagonal of its normal matrix at the start).
void Fitter::makePenalty() {
  penalty_.assign(static_cast<size_t>(bins_) * bins_, 0.0);
  int offset = 0;
  for (size_t site = 0; site < model_.sites.size(); ++site) {
    const Site& s = model_.sites[site];
    if (s.form != DistributionForm::kHistogram) continue;
    double diag = 0.0;
    for (int k = 0; k < s.bins; ++k) {
      const double* col = column(free_ + offset + k);
      for (int i = 0; i < n_; ++i) diag += req_.weights[i] * col[i] * col[i];
    }
    const double lambda = smoothing_[site] * diag / s.bins;
    for (int k = 0; k + 2 < s.bins; ++k) {
      const int idx[3] = {offset + k, offset + k + 1, offset + k + 2};
      const double d[3] = {1.0, -2.0, 1.0};
      for (int a = 0; a < 3; ++a)
        for (int b = 0; b < 3; ++b) penalty_[idx[a] * bins_ + idx[b]] += lambda * d[a] * d[b];
    }
    offset += s.bins;
  }
}

// The non-negative bin areas that fit best for the non-linear values theta; leaves the model
// at theta with those areas in y_.
void Fitter::solveAmplitudes(const std::vector<double>& theta, std::vector<double>& amplitudes) {
  if (bins_ == 0) return;
  const std::vector<double> zero(static_cast<size_t>(bins_), 0.0);
  evaluate(theta, zero, false);
  // The model is rest - S a, with S = -(the bin columns); so fit S a to rest - counts.
  std::vector<double> g(static_cast<size_t>(bins_) * bins_), h(static_cast<size_t>(bins_));
  std::vector<double> t(static_cast<size_t>(n_));
  std::vector<double> wa(static_cast<size_t>(n_));
  for (int i = 0; i < n_; ++i) t[i] = req_.weights[i] * (y_[i] - req_.counts[i]);
  for (int a = 0; a < bins_; ++a) {
    if (stop_()) return;
    const double* ca = column(free_ + a);
    h[a] = -dotProduct(ca, t.data(), static_cast<size_t>(n_));
    for (int i = 0; i < n_; ++i) wa[i] = req_.weights[i] * ca[i];
    for (int b = a; b < bins_; ++b) {
      const double q = dotProduct(wa.data(), column(free_ + b), static_cast<size_t>(n_));
      g[a * bins_ + b] = g[b * bins_ + a] = q + penalty_[a * bins_ + b];
    }
  }
  nonNegativeQuadratic(g, h, bins_, amplitudes, &stop_);
  trialGram_.swap(g);
  // The model is linear in the areas: add the bins' lines without evaluating the rest again.
  for (int a = 0; a < bins_; ++a) {
    if (amplitudes[a] == 0.0) continue;
    const double* ca = column(free_ + a);
    for (int i = 0; i < n_; ++i) y_[i] += amplitudes[a] * ca[i];
  }
}

// The normal matrix of the columns vars; the bins' block, when the amplitudes' solution at
// theta_ left it (the same columns, penalty included), is taken from there.
std::vector<double> Fitter::normalAt(const std::vector<int>& vars) const {
  const int m = static_cast<int>(vars.size());
  std::vector<double> h(static_cast<size_t>(m) * m, 0.0);
  if (sumsFromPass_) {
    for (int a = 0; a < m; ++a)
      for (int b = 0; b < m; ++b) h[a * m + b] = sumNormal_[static_cast<size_t>(vars[a]) * columns_ + vars[b]];
    return h;
  }
  std::vector<double> wa(static_cast<size_t>(n_));
  const bool binsKnown = !gram_.empty() && std::any_of(vars.begin(), vars.end(), [&](int v) { return v >= free_; });
  if (!binsKnown) {
    std::vector<const double*> columns(static_cast<size_t>(m));
    for (int a = 0; a < m; ++a) columns[a] = jacobian_.data() + static_cast<size_t>(vars[a]) * n_;
    weightedGram(req_.weights.data(), columns.data(), m, static_cast<size_t>(n_), h.data(), wa.data());
    for (int a = 0; a < m; ++a)
      for (int b = a; b < m; ++b)
        if (vars[a] >= free_ && vars[b] >= free_)
          h[a * m + b] = h[b * m + a] = h[a * m + b] + penalty_[static_cast<size_t>((vars[a] - free_) * bins_ + vars[b] - free_)];
    return h;
  }
  for (int a = 0; a < m; ++a) {
    if (stop_()) break;
    const double* ca = jacobian_.data() + static_cast<size_t>(vars[a]) * n_;
    for (int i = 0; i < n_; ++i) wa[i] = req_.weights[i] * ca[i];
    for (int b = a; b < m; ++b) {
      if (vars[a] >= free_ && vars[b] >= free_) {
        h[a * m + b] = h[b * m + a] = gram_[static_cast<size_t>((vars[a] - free_) * bins_ + vars[b] - free_)];
        continue;
      }
      h[a * m + b] = h[b * m + a] =
          dotProduct(wa.data(), jacobian_.data() + static_cast<size_t>(vars[b]) * n_, static_cast<size_t>(n_));
    }
  }
  return h;
}

// Half the gradient of chi-square plus penalty, by column.
std::vector<double> Fitter::gradient() const {
  if (sumsFromPass_) return sumGradient_;
  std::vector<double> g(static_cast<size_t>(columns_), 0.0);
  std::vector<double> wr(static_cast<size_t>(n_));
  for (int i = 0; i < n_; ++i) wr[i] = req_.weights[i] * (y_[i] - req_.counts[i]);
  for (int c = 0; c < columns_; ++c) {
    g[c] = dotProduct(wr.data(), jacobian_.data() + static_cast<size_t>(c) * n_, static_cast<size_t>(n_));
  }
  for (int a = 0; a < bins_; ++a)
    for (int b = 0; b < bins_; ++b) g[free_ + a] += penalty_[a * bins_ + b] * amplitudes_[b];
  return g;
}

double Fitter::quadratic(const std::vector<double>& cov, const Terms& g) const {
  double s = 0.0;
  for (const auto& [a, ga] : g)
    for (const auto& [b, gb] : g)
      if (ga != 0.0 && gb != 0.0) s += ga * gb * cov[a * columns_ + b];
  return s;
}

// Generalised cross-validation of the histogram at theta_ for the penalty now made: n chi2 /
// (n - k)^2, k the free values and the bins' effective number; solves the areas on the way.
double Fitter::generalisedCrossValidation(double& effective) {
  solveAmplitudes(theta_, amplitudes_);
  gram_ = trialGram_;
  std::vector<int> positive;
  for (int k = 0; k < bins_; ++k)
    if (amplitudes_[k] > 0.0) positive.push_back(k);
  const int m = static_cast<int>(positive.size());
  std::vector<double> h(static_cast<size_t>(m) * m), inverse;
  for (int a = 0; a < m; ++a)
    for (int b = 0; b < m; ++b) h[a * m + b] = gram_[positive[a] * bins_ + positive[b]];
  effective = free_;
  if (m > 0) {
    if (!symmetricInverse(h, m, inverse)) return kNaN;
    // trace of (G + P)^-1 G = m - trace((G + P)^-1 P)
    double t = 0.0;
    for (int a = 0; a < m; ++a)
      for (int b = 0; b < m; ++b) t += inverse[a * m + b] * penalty_[positive[b] * bins_ + positive[a]];
    effective += m - t;
  }
  const double rest = weighted_ - effective;
  return rest > 0.0 ? weighted_ * dataChiSquare() / (rest * rest) : kNaN;
}

// The automatic smoothing: the weight, on a grid of factors of ten in eighths from 1e-3 to
// 1e3 (every automatic histogram scaled together), with the least generalised cross-validation
// at the current non-linear values. Leaves the penalty, areas and derivatives at the choice.
bool Fitter::chooseSmoothing() {
  const std::vector<double> original = smoothing_;
  auto apply = [&](double weight) {
    for (size_t k = 0; k < model_.sites.size(); ++k)
      if (model_.sites[k].form == DistributionForm::kHistogram && model_.sites[k].autoSmoothing) smoothing_[k] = weight;
    makePenalty();
  };
  double best = kNaN, bestWeight = 0.0;
  for (int step = -24; step <= 24; ++step) {
    if (stop_()) return false;
    const double weight = std::pow(10.0, step / 8.0);
    apply(weight);
    double effective = 0.0;
    const double score = generalisedCrossValidation(effective);
    if (std::isfinite(score) && !(score >= best)) best = score, bestWeight = weight;
  }
  if (!std::isfinite(best)) {
    smoothing_ = original;
    makePenalty();
    solveAmplitudes(theta_, amplitudes_);
    gram_ = trialGram_;
    evaluate(theta_, amplitudes_, true);
    return false;
  }
  const bool moved = std::fabs(std::log10(bestWeight) - std::log10(std::max(1.0E-300, original[autoSite()]))) > 1.0E-9;
  apply(bestWeight);
  solveAmplitudes(theta_, amplitudes_);
  gram_ = trialGram_;
  evaluate(theta_, amplitudes_, true);
  return moved;
}

// Levenberg-Marquardt steps from theta_ until the criteria are met, the steps fail or the
// iterations run out; objective is chi-square plus penalty at theta_, kept up to date.
Fitter::Descent Fitter::descend(double& objective, int& iterations) {
  double mu = descent::kStartDamping;
  bool converged = false, stalled = false;
  const double tolerance = descent::tolerance(objective, weighted_ - free_);
  while (iterations < req_.maxIterations) {
    if (stop_()) return {false, false};
    // The step's vectors are the fitter's, kept from step to step.
    std::vector<double>& g = stepGradient_;
    if (sumsFromPass_) g.assign(sumGradient_.begin(), sumGradient_.end());
    else g = gradient();
    // A value held at a bound by the descent takes no part in the step.
    std::vector<int>& vars = stepVars_;
    vars.clear();
    for (int j = 0; j < free_; ++j) {
      if (!descent::heldAtBound(theta_[j], lower_[j], upper_[j], g[j])) vars.push_back(j);
    }
    int paramVars = static_cast<int>(vars.size());
    for (int k = 0; k < bins_; ++k)
      if (amplitudes_[k] > 0.0) vars.push_back(free_ + k);
    const int m = static_cast<int>(vars.size());
    if (paramVars == 0) {
      converged = true;
      break;
    }
    std::vector<double>& h = stepNormal_;
    if (sumsFromPass_) {
      h.resize(static_cast<size_t>(m) * m);
      for (int a = 0; a < m; ++a)
        for (int b = 0; b < m; ++b) h[a * m + b] = sumNormal_[static_cast<size_t>(vars[a]) * columns_ + vars[b]];
    } else {
      h = normalAt(vars);
    }
    std::vector<double>& rhs = stepRhs_;
    rhs.resize(static_cast<size_t>(m));
    for (int a = 0; a < m; ++a) rhs[a] = -g[vars[a]];
    double floor = 0.0;
    for (int k = 0; k < m; ++k) floor = std::max(floor, h[k * m + k]);
    floor *= kDampingFloor;
    // Converged when the Gauss-Newton step promises a negligible drop of chi-square.
    {
      std::vector<double>& l = stepFactor_;
      std::vector<double>& step = stepValues_;
      l.assign(h.begin(), h.end());
      step.assign(rhs.begin(), rhs.end());
      for (int k = 0; k < paramVars; ++k)
        if (!(l[k * m + k] > 0.0)) l[k * m + k] = floor;
      if (choleskyFactor(l, m, &stop_)) {
        choleskySolve(l, m, step);
        double predicted = 0.0;
        for (int a = 0; a < paramVars; ++a) predicted -= 0.5 * step[a] * g[vars[a]];
        if (descent::negligiblePromise(predicted, tolerance)) {
          converged = true;
          break;
        }
      }
    }
    ++iterations;
    bool accepted = false;
    while (!accepted) {
      std::vector<double>& a = stepFactor_;
      std::vector<double>& step = stepValues_;
      a.assign(h.begin(), h.end());
      step.assign(rhs.begin(), rhs.end());
      for (int k = 0; k < paramVars; ++k) a[k * m + k] += mu * (a[k * m + k] > 0.0 ? a[k * m + k] : floor);
      if (choleskyFactor(a, m, &stop_)) {
        choleskySolve(a, m, step);
        std::vector<double>& trial = stepTrial_;
        trial.assign(theta_.begin(), theta_.end());
        for (int k = 0; k < paramVars; ++k) {
          const int j = vars[k];
          trial[j] = std::clamp(theta_[j] + step[k], lower_[j], upper_[j]);
        }
        std::vector<double>& amps = stepAmplitudes_;
        amps.assign(amplitudes_.begin(), amplitudes_.end());
        // A one-pass model takes the trial's sums with its value: they are the next step's if it is taken.
        if (bins_ > 0) solveAmplitudes(trial, amps);
        else evaluate(trial, amps, fused_);
        const double value = dataChiSquare() + penaltyValue(amps);
        if (std::isfinite(value) && value <= objective) {
          accepted = true;
          const double drop = objective - value;
          theta_.swap(trial);
          amplitudes_.swap(amps);
          if (bins_ > 0) gram_.swap(trialGram_);
          objective = value;
          mu = descent::lessDamping(mu);
          if (descent::negligibleDrop(drop, tolerance)) converged = true;
          break;
        }
      }
      if (!descent::moreDamping(mu) || stop_()) break;
    }
    if (!accepted || !fused_) evaluate(theta_, amplitudes_, true);
    if (stop_()) return {false, false};
    if (!accepted) {
      stalled = true;
      break;
    }
    if (converged) break;
  }

  return {converged, stalled};
}

ModelFitOutcome Fitter::run() {
  ModelFitOutcome o;
  o.method = bins_ > 0 ? "Levenberg-Marquardt with bounds, the histogram's non-negative areas by least squares in each step"
                       : "Levenberg-Marquardt with bounds";
  if (model_.thick()) o.method += ", the counts by the transmission integral of a thick absorber";
  if (columns_ == 0) {
    o.message = "the model has no free value";
    return o;
  }
  if (weighted_ <= free_ + 1) {
    o.message = "the fit range has " + std::to_string(weighted_) + " weighted channels, too few for " +
                std::to_string(free_) + " free values";
    return o;
  }
  if (bins_ > 0) {
    evaluate(theta_, amplitudes_, false);
    makePenalty();
    solveAmplitudes(theta_, amplitudes_);
    gram_ = trialGram_;
  }
  evaluate(theta_, amplitudes_, true);
  if (stop_()) return stopped(o, 0);
  double objective = dataChiSquare() + penaltyValue(amplitudes_);
  if (!std::isfinite(objective)) {
    o.message = "the model cannot be evaluated at the start values (a width of zero?)";
    return o;
  }
  int iterations = 0;
  Descent end = descend(objective, iterations);
  // An automatic smoothing is chosen at the end point and the fit continued with it, twice.
  for (int round = 0; round < 2 && autoSmoothing_ && end.converged && !stop_(); ++round) {
    if (!chooseSmoothing()) break;
    objective = dataChiSquare() + penaltyValue(amplitudes_);
    end = descend(objective, iterations);
  }
  if (stop_()) return stopped(o, iterations);
  const bool converged = end.converged, stalled = end.stalled;

  // Statistics at the end point: the covariance over the free values and the bins the solution
  // keeps positive (a bin held at zero by the constraint has no spread of its own), without the
  // values the data do not determine.
  fullValues(model_, theta_, full_, done_);
  const std::vector<double>& full = full_;
  std::vector<int> kept;
  kept.reserve(static_cast<size_t>(columns_));
  for (int c = 0; c < free_; ++c) kept.push_back(c);
  for (int k = 0; k < bins_; ++k)
    if (amplitudes_[k] > 0.0) kept.push_back(free_ + k);
  const int m = static_cast<int>(kept.size());
  std::vector<double> inverse;
  std::vector<char> determined;
  const bool invertible = determinedInverse(normalAt(kept), m, kPivotTolerance, inverse, determined, &stop_);
  if (stop_()) return stopped(o, iterations);
  std::vector<double> cov(static_cast<size_t>(columns_) * columns_, invertible ? 0.0 : kNaN);
  if (invertible)
    for (int a = 0; a < m; ++a)
      for (int b = 0; b < m; ++b) cov[kept[a] * columns_ + kept[b]] = inverse[a * m + b];
  std::vector<char> columnDetermined(static_cast<size_t>(columns_), 0);
  for (int a = 0; a < m; ++a) columnDetermined[kept[a]] = invertible && determined[a];
  o.chiSquare = dataChiSquare();
  // The effective number of fitted values: trace of (H^-1 J'WJ) = columns - trace(H^-1 P).
  double effective = 0.0;
  for (int a = 0; a < m; ++a) effective += columnDetermined[kept[a]] ? 1.0 : 0.0;
  for (int a = free_; a < columns_; ++a)
    for (int b = free_; b < columns_; ++b)
      if (columnDetermined[a] && columnDetermined[b]) effective -= cov[a * columns_ + b] * penalty_[(b - free_) * bins_ + a - free_];
  o.degreesOfFreedom = weighted_ - effective;
  o.reducedChiSquare = o.chiSquare / o.degreesOfFreedom;
  // The spread of the estimate under the noise, H^-1 J'WJ H^-1 = H^-1 - H^-1 P H^-1: the
  // penalty steadies the bins, it is no measurement of them.
  if (invertible && bins_ > 0) {
    std::vector<int> bins;
    for (int c = free_; c < columns_; ++c)
      if (columnDetermined[c]) bins.push_back(c);
    std::vector<double> pc(bins.size() * static_cast<size_t>(columns_), 0.0);  // P H^-1, rows of the bins
    for (size_t i = 0; i < bins.size(); ++i)
      for (int b = 0; b < columns_; ++b) {
        if (!columnDetermined[b]) continue;
        double sum = 0.0;
        for (int j : bins) sum += penalty_[(bins[i] - free_) * bins_ + j - free_] * cov[j * columns_ + b];
        pc[i * columns_ + b] = sum;
      }
    std::vector<double> spread = cov;
    for (int a = 0; a < columns_; ++a) {
      if (!columnDetermined[a]) continue;
      for (int b = 0; b < columns_; ++b) {
        if (!columnDetermined[b]) continue;
        double sum = 0.0;
        for (size_t i = 0; i < bins.size(); ++i) sum += cov[a * columns_ + bins[i]] * pc[i * columns_ + b];
        spread[a * columns_ + b] -= sum;
      }
    }
    cov.swap(spread);
  }
  const double scale = std::sqrt(std::max(1.0, o.reducedChiSquare));
  o.curve = y_;
  o.iterations = iterations;
  o.status = converged ? ModelFitStatus::kConverged : ModelFitStatus::kNotConverged;
  if (!converged) o.message = descent::notConvergedReason(stalled);

  // Misfit, as the T-matrix fit defines it, against the background alone.
  {
    double bg = 0.0;
    for (int i = 0; i < n_; ++i) {
      const double v = req_.velocity[i];
      double b = full[static_cast<size_t>(model_.baseLine)];
      if (model_.slope >= 0) b += full[static_cast<size_t>(model_.slope)] * v;
      if (model_.curvature >= 0) b += full[static_cast<size_t>(model_.curvature)] * v * v;
      bg += req_.weights[i] * (b - req_.counts[i]) * (b - req_.counts[i]);
    }
    const double f = o.degreesOfFreedom;
    const double d0 = o.chiSquare - f, d1 = bg - f;
    o.misfit = d0 / d1 * 100.0;
    double v1 = 4.0 * d1 + f, v0 = 4.0 * d0 + f;
    if (!(v1 > 0.0)) v1 = 1.0E-10;
    if (!(v0 > 0.0)) v0 = 1.0E-10;
    o.misfitError = std::fabs(o.misfit) * std::sqrt(v1 / (d1 * d1) + v0 / (d0 * d0));
  }

  o.parameters.reserve(model_.parameters.size());
  for (size_t i = 0; i < model_.parameters.size(); ++i) {
    const Parameter& p = model_.parameters[i];
    FittedValue v;
    v.name = p.name;
    v.value = full[i];
    v.tied = p.tie >= 0;
    const int c = map_.column[i];
    v.fixed = c < 0;
    if (c >= 0) {
      v.error = std::fabs(map_.factor[i]) * errorOf(cov[c * columns_ + c], scale);
      v.undetermined = !columnDetermined[c];
      if (!v.tied) {
        const double value = theta_[static_cast<size_t>(c)];
        v.atBound = value <= lower_[c] || value >= upper_[c];
        if (value <= lower_[c]) o.warnings.push_back(p.name + " is at its lower bound " + shortNumber(lower_[c]));
        else if (value >= upper_[c]) o.warnings.push_back(p.name + " is at its upper bound " + shortNumber(upper_[c]));
        if (v.undetermined) o.warnings.push_back(p.name + " is not determined by the data (its error is undefined)");
      }
    }
    o.parameters.push_back(std::move(v));
  }
  o.distributions = distributionResults(model_, map_, full, amplitudes_, smoothing_,
                                        [&](const ColumnTerms& g) { return errorOf(quadratic(cov, g), scale); });
  siteAreas(o, full, cov, scale);
  for (const SiteAreaValue& a : o.sites)
    if (a.area < 0.0) o.warnings.push_back("site " + a.name + " has a negative area");

  FitStatistics& st = o.statistics;
  setInformationCriteria(st, o.chiSquare, effective, weighted_);
  st.chiSquareProbability = chiSquareUpperTail(o.chiSquare, o.degreesOfFreedom);
  std::vector<double> residuals(static_cast<size_t>(n_));
  for (int i = 0; i < n_; ++i) residuals[i] = req_.counts[i] - y_[i];
  setRunsTest(st, residuals, req_.weights);
  if (st.chiSquareProbability < 1.0E-3) {
    char text[160];
    std::snprintf(text, sizeof text, "chi-square %.1f is improbable for %.1f degrees of freedom (p = %.2g)", o.chiSquare,
                  o.degreesOfFreedom, st.chiSquareProbability);
    o.warnings.push_back(text);
  }

  o.freeValues = theta_;
  o.amplitudes = amplitudes_;
  o.freeParameters = map_.freeParameters;
  o.covariance.assign(static_cast<size_t>(free_) * free_, kNaN);
  for (int a = 0; a < free_; ++a)
    for (int b = 0; b < free_; ++b) o.covariance[a * free_ + b] = cov[a * columns_ + b] * scale * scale;
  return o;
}

// Each site's area and fraction; the errors propagate the whole covariance, histogram areas included.
void Fitter::siteAreas(ModelFitOutcome& o, const std::vector<double>& full, const std::vector<double>& cov,
                       double scale) {
  std::vector<Terms> grads;
  std::vector<double> areas;
  grads.reserve(model_.sites.size());
  areas.reserve(model_.sites.size());
  o.sites.reserve(model_.sites.size());
  int offset = 0;
  for (const Site& s : model_.sites) {
    Terms g;
    double a = 0.0;
    auto param = [&](int index) {
      a += full[static_cast<size_t>(index)];
      const int c = map_.column[static_cast<size_t>(index)];
      if (c >= 0) g.emplace_back(c, map_.factor[static_cast<size_t>(index)]);
    };
    if (s.form == DistributionForm::kHistogram) {
      for (int k = 0; k < s.bins; ++k) {
        a += amplitudes_[offset + k];
        g.emplace_back(free_ + offset + k, 1.0);
      }
      offset += s.bins;
    } else if (s.form == DistributionForm::kGaussians) {
      for (const Component& c : s.components) param(c.area);
    } else {
      param(s.slot[kArea]);
    }
    grads.push_back(std::move(g));
    areas.push_back(a);
  }
  double total = 0.0;
  Terms gTotal;
  for (size_t k = 0; k < areas.size(); ++k) {
    total += areas[k];
    gTotal.insert(gTotal.end(), grads[k].begin(), grads[k].end());
  }
  auto error = [&](const Terms& g) { return errorOf(quadratic(cov, g), scale); };
  for (size_t k = 0; k < areas.size(); ++k) {
    SiteAreaValue v;
    v.name = model_.sites[k].name;
    v.area = areas[k];
    v.areaError = error(grads[k]);
    v.fraction = areas[k] / total;
    // d(A/S) = dA / S - A dS / S^2
    Terms g;
    for (auto [c, d] : grads[k]) g.emplace_back(c, d / total);
    for (auto [c, d] : gTotal) g.emplace_back(c, -areas[k] * d / (total * total));
    v.fractionError = error(g);
    o.sites.push_back(std::move(v));
  }
}

}  // namespace

ModelFitOutcome fitSiteModel(const SiteModel& model, const ModelFitRequest& request) {
  Fitter f(model, request);
  return f.run();
}

SiteCurves siteModelCurves(const SiteModel& model, const std::vector<double>& freeValues,
                           const std::vector<double>& amplitudes, const std::vector<double>& velocity) {
  const std::vector<double> full = fullValues(model, freeValues);
  const ColumnMap map = makeColumnMap(model);
  std::vector<Line> lines;
  expandLines(model, map, full, amplitudes, lines);
  SiteCurves c;
  const size_t n = velocity.size();
  c.background.assign(n, 0.0);
  c.sites.assign(model.sites.size(), std::vector<double>(n, 0.0));
  for (size_t i = 0; i < n; ++i) {
    const double v = velocity[i];
    c.background[i] = full[static_cast<size_t>(model.baseLine)];
    if (model.slope >= 0) c.background[i] += full[static_cast<size_t>(model.slope)] * v;
    if (model.curvature >= 0) c.background[i] += full[static_cast<size_t>(model.curvature)] * v * v;
  }
  if (model.thick()) {
    // A thick absorber's sites do not add up: each is drawn as if it were alone, with its thickness.
    TransmissionWork work;
    const Absorber a = absorberOf(model, map, full);
    c.model = c.background;
    thickAbsorberCounts(lines, a, velocity.data(), n, c.model.data(), nullptr, 0, work);
    double total = 0.0;
    for (const Line& l : lines) total += l.area;
    for (size_t s = 0; s < model.sites.size(); ++s) {
      std::vector<Line> alone;
      for (const Line& l : lines)
        if (l.site == static_cast<int>(s)) alone.push_back(l);
      double share = 0.0;
      for (const Line& l : alone) share += l.area;
      Absorber one = a;
      one.thickness.v = total != 0.0 ? a.thickness.v * share / total : 0.0;
      std::vector<double> counts = c.background;
      thickAbsorberCounts(alone, one, velocity.data(), n, counts.data(), nullptr, 0, work);
      for (size_t i = 0; i < n; ++i) c.sites[s][i] = counts[i] - c.background[i];
    }
    return c;
  }
  for (const Line& l : lines) {
    std::vector<double>& site = c.sites[static_cast<size_t>(l.site)];
    for (size_t i = 0; i < n; ++i) site[i] -= l.area * lineValue(l, velocity[i]);
  }
  c.model = c.background;
  for (const std::vector<double>& site : c.sites)
    for (size_t i = 0; i < n; ++i) c.model[i] += site[i];
  return c;
}

std::vector<double> siteModelCurve(const SiteModel& model, const std::vector<double>& amplitudes,
                                   const std::vector<double>& velocity) {
  std::vector<double> start;
  for (const Parameter& p : model.parameters)
    if (p.tie < 0 && !p.fixed) start.push_back(p.value);
  const std::vector<double> full = fullValues(model, start);
  const ColumnMap map = makeColumnMap(model);
  if (model.thick()) return siteModelCurves(model, start, amplitudes, velocity).model;
  std::vector<Line> lines;
  expandLines(model, map, full, amplitudes, lines);
  std::vector<double> y(velocity.size(), 0.0);
  for (size_t i = 0; i < velocity.size(); ++i) {
    const double v = velocity[i];
    y[i] = full[static_cast<size_t>(model.baseLine)];
    if (model.slope >= 0) y[i] += full[static_cast<size_t>(model.slope)] * v;
    if (model.curvature >= 0) y[i] += full[static_cast<size_t>(model.curvature)] * v * v;
    for (const Line& l : lines) y[i] -= l.area * lineValue(l, v);
  }
  return y;
}

}  // namespace qfv::sites
