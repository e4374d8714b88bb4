// A spectrum's normal sums from the site kernel's one pass: the lines' terms gathered by
// column in the order the line-by-line evaluation subtracts them, so the sums are of the
// columns it would store.
#include <algorithm>

#include "fit/joint/spectrum_model.h"

namespace qfv::joint {

bool SpectrumModel::evaluateSums(const std::vector<double>& theta, const double* weights, const double* counts) {
  resolveValues(theta);
  const std::vector<double>& full = full_;
  sites::expandLines(model_, map_, full, amplitudes_, lines_);
  if (std::any_of(lines_.begin(), lines_.end(), [](const sites::Line& l) { return l.sigma > 0.0 || l.relaxation; }))
    return false;
  const std::vector<double>& v = velocity_;
  const size_t n = v.size();
  const bool first = backgroundSlot_.empty();
  if (first) backgroundSlot_.assign(static_cast<size_t>(map_.columns), -1);
  std::fill(y_.begin(), y_.end(), 0.0);
  for (const auto& [index, power] : {std::pair{model_.baseLine, 0}, {model_.slope, 1}, {model_.curvature, 2}}) {
    if (index < 0) continue;
    const double value = full[static_cast<size_t>(index)];
    if (power == 0) for (size_t i = 0; i < n; ++i) y_[i] += value;
    else if (power == 1) for (size_t i = 0; i < n; ++i) y_[i] += value * v[i];
    else for (size_t i = 0; i < n; ++i) y_[i] += value * (v[i] * v[i]);
    // The background's columns, which no value moves, as evaluate adds them up.
    const int c = map_.column[static_cast<size_t>(index)];
    if (!first || c < 0) continue;
    int& slot = backgroundSlot_[static_cast<size_t>(c)];
    if (slot < 0) {
      slot = static_cast<int>(backgroundColumns_.size());
      backgroundColumns_.resize(backgroundColumns_.size() + n, 0.0);
    }
    const double f = map_.factor[static_cast<size_t>(index)];
    double* col = backgroundColumns_.data() + slot;
    for (size_t i = 0; i < n; ++i) col[i] += f * (power == 0 ? 1.0 : power == 1 ? v[i] : v[i] * v[i]);
  }
  gatherTerms();
  const int m = map_.columns;
  const size_t scratch = sites::passScratchSize(static_cast<int>(passLines_.size()), m);
  // Scratch the pass writes before it reads: taken without clearing.
  if (scratch > scratchSize_) scratch_ = std::make_unique_for_overwrite<double[]>(scratchSize_ = scratch);
  sumGradient_.resize(static_cast<size_t>(m));
  sumNormal_.resize(static_cast<size_t>(m) * m);
  sites::lorentzianNormalSums(v.data(), weights, counts, n, passLines_.data(), static_cast<int>(passLines_.size()),
                              passColumns_.data(), columnTerms_.data(), m, y_.data(), sumGradient_.data(),
                              sumNormal_.data(), scratch_.get());
  return true;
}

// Each column's terms, counted first and then placed, in the order of the lines and their terms.
void SpectrumModel::gatherTerms() {
  const int m = map_.columns;
  passColumns_.resize(static_cast<size_t>(m));
  for (sites::PassColumn& pc : passColumns_) pc.count = 0;
  auto eachTerm = [&](auto&& use) {
    for (size_t k = 0; k < lines_.size(); ++k) {
      const sites::Line& l = lines_[k];
      auto add = [&](const sites::Gradient& g, int term, double scale) {
        for (int j = 0; j < g.count; ++j) use(g.column[j], sites::ColumnTerm{3 * static_cast<int>(k) + term, scale * g.coef[j]});
      };
      add(l.dArea, sites::kProfileValue, 1.0);
      // A line of no area moves nothing but its area's column.
      if (l.area != 0.0) {
        add(l.dPosition, sites::kProfileByPosition, l.area);
        add(l.dWidth, sites::kProfileByWidth, l.area);
      }
    }
  };
  eachTerm([&](int c, const sites::ColumnTerm&) { ++passColumns_[static_cast<size_t>(c)].count; });
  int first = 0;
  for (int c = 0; c < m; ++c) {
    sites::PassColumn& pc = passColumns_[static_cast<size_t>(c)];
    const int slot = backgroundSlot_[static_cast<size_t>(c)];
    pc.start = slot >= 0 ? backgroundColumns_.data() + slot : nullptr;
    pc.first = first;
    first += pc.count;
    pc.count = 0;
  }
  columnTerms_.resize(static_cast<size_t>(first));
  eachTerm([&](int c, const sites::ColumnTerm& t) {
    sites::PassColumn& pc = passColumns_[static_cast<size_t>(c)];
    columnTerms_[static_cast<size_t>(pc.first + pc.count++)] = t;
  });
  passLines_.clear();
  for (const sites::Line& l : lines_) passLines_.push_back({l.position, l.width, l.area, l.area != 0.0});
}

}  // namespace qfv::joint
