#include "fit/joint/spectrum_model.h"

#include <algorithm>

#include "fit/sites/line_profile.h"
#include "fit/sites/relaxation_profile.h"

namespace qfv::joint {

SpectrumModel::SpectrumModel(const sites::SiteModel& model, const std::vector<double>& velocity)
    : model_(model), velocity_(velocity), map_(sites::makeColumnMap(model)) {
  const size_t n = velocity.size();
  y_.assign(n, 0.0);
  val_.resize(n);
  dp_.resize(n);
  dw_.resize(n);
  ds_.resize(n);
  // Ties are acyclic: each chain is resolved from the value it ends at.
  std::vector<char> done(model.parameters.size(), 0);
  for (size_t i = 0; i < done.size(); ++i) done[i] = model.parameters[i].tie < 0 ? 1 : 0;
  for (size_t i = 0; i < done.size(); ++i) {
    const size_t end = tiedOrder_.size();
    for (size_t at = i; !done[at]; at = static_cast<size_t>(model.parameters[at].tie)) {
      tiedOrder_.push_back(static_cast<int>(at));
      done[at] = 1;
    }
    std::reverse(tiedOrder_.begin() + static_cast<long>(end), tiedOrder_.end());
  }
}

void SpectrumModel::resolveValues(const std::vector<double>& theta) {
  full_.resize(model_.parameters.size());
  size_t k = 0;
  for (size_t i = 0; i < full_.size(); ++i) {
    const sites::Parameter& p = model_.parameters[i];
    if (p.tie < 0) full_[i] = p.fixed ? p.value : theta[k++];
  }
  for (int i : tiedOrder_) {
    const sites::Parameter& p = model_.parameters[static_cast<size_t>(i)];
    full_[static_cast<size_t>(i)] = p.tieFactor * full_[static_cast<size_t>(p.tie)] + p.tieOffset;
  }
}

void SpectrumModel::evaluate(const std::vector<double>& theta, bool derivatives, bool binColumns) {
  const std::vector<double> full = sites::fullValues(model_, theta);
  const int bins = map_.columns - map_.histogramColumn;
  // The columns are stored only by the models that need them.
  if (jacobian_.empty()) jacobian_.assign(static_cast<size_t>(map_.columns) * velocity_.size(), 0.0);
  amplitudes_.assign(theta.begin() + std::min<long>(map_.histogramColumn, static_cast<long>(theta.size())), theta.end());
  amplitudes_.resize(static_cast<size_t>(bins), 0.0);
  sites::expandLines(model_, map_, full, amplitudes_, lines_);
  const std::vector<double>& v = velocity_;
  const size_t n = v.size();
  // The first column this evaluation gives (none: past the last).
  const int first = derivatives ? 0 : binColumns ? map_.histogramColumn : map_.columns;
  const bool columns = first < map_.columns;
  std::fill(y_.begin(), y_.end(), 0.0);
  std::fill(jacobian_.begin() + static_cast<long>(static_cast<size_t>(first) * n), jacobian_.end(), 0.0);
  auto column = [&](int c) { return jacobian_.data() + static_cast<size_t>(c) * n; };
  auto background = [&](int index, int power) {
    if (index < 0) return;
    const double value = full[static_cast<size_t>(index)];
    const int c = map_.column[static_cast<size_t>(index)];
    const double f = map_.factor[static_cast<size_t>(index)];
    double* col = derivatives && c >= 0 ? column(c) : nullptr;
    for (size_t i = 0; i < n; ++i) {
      const double x = power == 0 ? 1.0 : power == 1 ? v[i] : v[i] * v[i];
      y_[i] += value * x;
      if (col) col[i] += f * x;
    }
  };
  background(model_.baseLine, 0);
  background(model_.slope, 1);
  background(model_.curvature, 2);
  // A thick absorber: the background times the transmission of all the lines.
  if (model_.thick()) {
    sites::thickAbsorberCounts(lines_, sites::absorberOf(model_, map_, full), v.data(), n, y_.data(),
                               columns ? jacobian_.data() : nullptr, map_.columns, thick_);
    return;
  }
  for (const sites::Line& l : lines_) {
    const bool gaussian = l.sigma > 0.0 && !l.relaxation;
    // Separate loops, so the Lorentzian one vectorises.
    if (l.relaxation) {
      dsplit_.resize(n);
      drate_.resize(n);
      for (size_t i = 0; i < n; ++i) {
        const sites::RelaxationTerms t = sites::relaxationLine(v[i], l.position, l.width, l.splitting, l.rate);
        val_[i] = t.value, dp_[i] = t.dPosition, dw_[i] = t.dWidth, dsplit_[i] = t.dSplitting, drate_[i] = t.dRate;
      }
    } else if (derivatives && gaussian) {
      for (size_t i = 0; i < n; ++i) {
        const sites::ProfileTerms t = sites::voigt(v[i], l.position, l.width, l.sigma);
        val_[i] = t.value;
        dp_[i] = t.dPosition;
        dw_[i] = t.dWidth;
        ds_[i] = t.dSigma;
      }
    } else if (derivatives) {
      for (size_t i = 0; i < n; ++i) {
        const sites::ProfileTerms t = sites::lorentzian(v[i], l.position, l.width);
        val_[i] = t.value;
        dp_[i] = t.dPosition;
        dw_[i] = t.dWidth;
      }
    } else if (gaussian) {
      for (size_t i = 0; i < n; ++i) val_[i] = sites::voigtValue(v[i], l.position, l.width, l.sigma);
    } else {
      for (size_t i = 0; i < n; ++i) val_[i] = sites::lorentzianValue(v[i], l.position, l.width);
    }
    for (size_t i = 0; i < n; ++i) y_[i] -= l.area * val_[i];
    if (!columns) continue;
    auto add = [&](const sites::Gradient& g, const std::vector<double>& d, double scale) {
      for (int k = 0; k < g.count; ++k) {
        if (g.column[k] < first) continue;
        double* col = column(g.column[k]);
        const double s = scale * g.coef[k];
        for (size_t i = 0; i < n; ++i) col[i] -= s * d[i];
      }
    };
    add(l.dArea, val_, 1.0);
    if (!derivatives) continue;
    add(l.dPosition, dp_, l.area);
    add(l.dWidth, dw_, l.area);
    if (gaussian) add(l.dSigma, ds_, l.area);
    if (l.relaxation) {
      add(l.dSplitting, dsplit_, l.area);
      add(l.dRate, drate_, l.area);
    }
  }
}

void SpectrumModel::addBins(const double* amplitudes) {
  const size_t n = y_.size();
  for (int k = 0; k < map_.columns - map_.histogramColumn; ++k) {
    if (amplitudes[k] == 0.0) continue;
    const double* col = column(map_.histogramColumn + k);
    for (size_t i = 0; i < n; ++i) y_[i] += amplitudes[k] * col[i];
  }
}

}  // namespace qfv::joint
