// Site-model files: the reader on any text either names what is wrong or gives a model whose
// indices, ties and grids the fit can use as they are; its lines are then expanded and drawn.
#include <cmath>
#include <string>

#include "fit/sites/model_file.h"
#include "fit/sites/site_fit.h"
#include "fit/sites/site_lines.h"
#include "fuzz/support/fuzz_support.h"

using namespace qfv;
using namespace qfv::sites;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const ModelRead r = readModelText(text);
  if (!r.ok) {
    fuzz::require(!r.message.empty(), "a refused model says why");
    fuzz::require(r.line >= 0, "a line number is not negative");
    return 0;
  }
  const SiteModel& m = r.model;
  const int n = static_cast<int>(m.parameters.size());
  auto valid = [&](int index) { return index >= -1 && index < n; };
  fuzz::require(m.baseLine >= 0 && m.baseLine < n, "a base line");
  fuzz::require(valid(m.slope) && valid(m.curvature), "background indices");
  for (const Parameter& p : m.parameters) {
    fuzz::require(valid(p.tie), "a tie to a parameter");
    fuzz::require(p.fixed || p.tie >= 0 || (p.value >= p.min && p.value <= p.max), "a free start value within its bounds");
  }
  // Ties are acyclic: every chain ends within n steps.
  for (const Parameter& p : m.parameters) {
    int at = p.tie, steps = 0;
    while (at >= 0 && steps <= n) at = m.parameters[static_cast<size_t>(at)].tie, ++steps;
    fuzz::require(steps <= n, "ties without a cycle");
  }
  for (const Site& s : m.sites) {
    for (int index : s.slot) fuzz::require(valid(index), "a site's value is a parameter");
    // A width or sigma given as a number or fixed stays above its floor, and so do its bounds.
    for (const auto& [slot, floor] : {std::pair{kWidth, 1.0E-4}, std::pair{kSigma, 0.0}}) {
      if (s.slot[slot] < 0) continue;
      const Parameter& p = m.parameters[static_cast<size_t>(s.slot[slot])];
      if (p.tie < 0) fuzz::require(p.min >= floor && p.value >= floor, "a width or sigma above its floor");
    }
    if (s.form == DistributionForm::kHistogram) {
      fuzz::require(s.bins >= 1 && s.gridMax > s.gridMin, "a histogram grid");
      fuzz::require(std::isfinite(s.smoothing) && s.smoothing >= 0.0, "a smoothing weight");
    }
    for (const Component& c : s.components)
      fuzz::require(c.mean >= 0 && c.mean < n && c.sigma >= 0 && c.sigma < n && c.area >= 0 && c.area < n,
                    "a component's values are parameters");
  }
  const ColumnMap map = makeColumnMap(m);
  fuzz::require(map.columns == map.histogramColumn + static_cast<int>(m.histogramBins()), "columns of values and bins");
  std::vector<double> start;
  for (const Parameter& p : m.parameters)
    if (p.tie < 0 && !p.fixed) start.push_back(p.value);
  const std::vector<double> full = fullValues(m, start);
  fuzz::require(full.size() == m.parameters.size(), "a value for every parameter");
  std::vector<Line> lines;
  const std::vector<double> amplitudes(m.histogramBins(), 1.0);
  expandLines(m, map, full, amplitudes, lines);
  for (const Line& l : lines) {
    fuzz::require(l.site >= 0 && l.site < static_cast<int>(m.sites.size()), "a line of a site");
    for (const Gradient* g : {&l.dPosition, &l.dWidth, &l.dSigma, &l.dArea})
      for (int k = 0; k < g->count; ++k) fuzz::require(g->column[k] >= 0 && g->column[k] < map.columns, "a derivative column");
  }
  // The curves at a few velocities (any values the file gives, so no check of their size).
  const SiteCurves c = siteModelCurves(m, start, amplitudes, {-8.0, 0.0, 0.37, 8.0});
  fuzz::require(c.model.size() == 4 && c.sites.size() == m.sites.size(), "curves at every velocity");
  return 0;
}
