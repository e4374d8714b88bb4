#include "fit/sites/site_lines.h"

#include <cmath>

#include "fit/sites/physics_lines.h"

namespace qfv::sites {

namespace {

std::array<double, 6> sextetCoefficients() {
  // Splittings per unit of m in mm/s per tesla, fixed by the alpha-iron standard at 33 T: lines
  // 1-6 10.657 mm/s apart and lines 2-5 6.167 mm/s, so the ground state splits by 3.922 mm/s
  // and the 14.4 keV state by 2.245 mm/s (moments of opposite sign: the excited one negative).
  constexpr double kGroundMmPerS = (6.167 - (10.657 - 6.167) / 2.0) / 33.0;
  constexpr double kExcitedMmPerS = -((10.657 - 6.167) / 2.0) / 33.0;
  // Transitions m_ground -> m_excited in the order of increasing energy.
  constexpr double kTransitions[6][2] = {{-0.5, -1.5}, {-0.5, -0.5}, {-0.5, 0.5}, {0.5, -0.5}, {0.5, 0.5}, {0.5, 1.5}};
  std::array<double, 6> c{};
  for (int i = 0; i < 6; ++i)
    c[static_cast<size_t>(i)] = -(kExcitedMmPerS * kTransitions[i][1] - kGroundMmPerS * kTransitions[i][0]);
  return c;
}

// A value of the model with its place among the variables.
struct Value {
  double v = 0.0;
  int column = -1;
  double factor = 0.0;
};

}  // namespace

const std::array<double, 6> kSextetMmPerSPerTesla = sextetCoefficients();

ColumnMap makeColumnMap(const SiteModel& model) {
  const size_t n = model.parameters.size();
  ColumnMap m;
  m.column.assign(n, -1);
  m.factor.assign(n, 0.0);
  for (size_t i = 0; i < n; ++i) {
    const Parameter& p = model.parameters[i];
    if (p.tie < 0 && !p.fixed) {
      m.column[i] = static_cast<int>(m.freeParameters.size());
      m.factor[i] = 1.0;
      m.freeParameters.push_back(static_cast<int>(i));
    }
  }
  for (size_t i = 0; i < n; ++i) {
    double f = 1.0;
    size_t at = i;
    while (model.parameters[at].tie >= 0) {
      f *= model.parameters[at].tieFactor;
      at = static_cast<size_t>(model.parameters[at].tie);
    }
    m.column[i] = m.column[at];
    m.factor[i] = m.column[at] >= 0 ? f : 0.0;
  }
  m.histogramColumn = static_cast<int>(m.freeParameters.size());
  m.columns = m.histogramColumn + static_cast<int>(model.histogramBins());
  return m;
}

std::vector<double> fullValues(const SiteModel& model, const std::vector<double>& freeValues) {
  std::vector<double> v;
  std::vector<char> done;
  fullValues(model, freeValues, v, done);
  return v;
}

void fullValues(const SiteModel& model, const std::vector<double>& freeValues, std::vector<double>& v,
                std::vector<char>& done) {
  const size_t n = model.parameters.size();
  v.assign(n, 0.0);
  done.assign(n, 0);
  size_t k = 0;
  bool tied = false;
  for (size_t i = 0; i < n; ++i) {
    const Parameter& p = model.parameters[i];
    if (p.tie < 0) {
      v[i] = p.fixed ? p.value : freeValues[k++];
      done[i] = 1;
    } else {
      tied = true;
    }
  }
  if (!tied) return;
  // Ties are acyclic, so each chain ends at a value set above.
  std::vector<size_t> chain;
  for (size_t i = 0; i < n; ++i) {
    chain.clear();
    size_t at = i;
    while (!done[at]) {
      chain.push_back(at);
      at = static_cast<size_t>(model.parameters[at].tie);
    }
    for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
      const Parameter& p = model.parameters[*it];
      v[*it] = p.tieFactor * v[static_cast<size_t>(p.tie)] + p.tieOffset;
      done[*it] = 1;
    }
  }
}

void expandLines(const SiteModel& model, const ColumnMap& map, const std::vector<double>& full,
                 const std::vector<double>& amplitudes, std::vector<Line>& lines, bool derivatives) {
  // Lines before used are this call's; those after it are the last call's, reset as they are taken.
  size_t used = 0;
  auto next = [&]() -> Line& {
    if (used < lines.size()) {
      Line& l = lines[used++];
      l.reset();
      return l;
    }
    ++used;
    return lines.emplace_back();
  };
  auto value = [&](int index, double fallback = 0.0) {
    if (index < 0) return Value{fallback, -1, 0.0};
    const size_t i = static_cast<size_t>(index);
    return Value{full[i], map.column[i], map.factor[i]};
  };
  size_t bin = 0;
  for (size_t s = 0; s < model.sites.size(); ++s) {
    const Site& site = model.sites[s];
    const Value shift = value(site.slot[kIsomerShift]);
    const Value width = value(site.slot[kWidth]);
    const Value sigma = value(site.slot[kSigma]);
    const Value shiftSlope = value(site.slot[kShiftSlope]);
    // Each line is made in its place in the list.
    auto base = [&](double position, double area) -> Line& {
      Line& l = next();
      l.site = static_cast<int>(s);
      l.position = position;
      l.width = width.v;
      l.dWidth.add(width.column, width.factor);
      l.sigma = sigma.v;
      l.dSigma.add(sigma.column, sigma.factor);
      l.area = area;
      l.dPosition.add(shift.column, shift.factor);
      return l;
    };
    // A Gaussian spread of the line's position adds to the site's own in quadrature. The line
    // moves by coef per unit of the distributed value, slopes included: coef = c + slope + q x
    // quadrupole slope, whose derivatives by the two slopes are 1 and q.
    auto spread = [&](Line& l, double coef, const Value& componentSigma, double dCoefByQuadSlope) {
      const double g = coef * componentSigma.v;
      const double total = std::sqrt(sigma.v * sigma.v + g * g);
      l.sigma = total;
      l.dSigma.count = 0;
      if (total > 0.0) {
        l.dSigma.add(sigma.column, sigma.factor * sigma.v / total);
        l.dSigma.add(componentSigma.column, componentSigma.factor * coef * g / total);
        const double byCoef = g * componentSigma.v / total;
        l.dSigma.add(shiftSlope.column, shiftSlope.factor * byCoef);
        if (dCoefByQuadSlope != 0.0) {
          const Value quadSlope = value(site.slot[kQuadrupoleSlope]);
          l.dSigma.add(quadSlope.column, quadSlope.factor * byCoef * dCoefByQuadSlope);
        }
      }
    };
    switch (site.kind) {
      case SiteKind::kHamiltonian:
        lines.resize(used);
        hamiltonianLines(site, static_cast<int>(s), map, full, derivatives, lines);
        used = lines.size();
        break;
      case SiteKind::kRelaxation:
        lines.resize(used);
        relaxationLines(site, static_cast<int>(s), map, full, lines);
        used = lines.size();
        break;
      case SiteKind::kSinglet: {
        const Value area = value(site.slot[kArea]);
        Line& l = base(shift.v, area.v);
        l.dArea.add(area.column, area.factor);
        break;
      }
      case SiteKind::kDoublet:
      case SiteKind::kSplittingDistribution: {
        const Value asym = value(site.slot[kAsymmetry]);
        auto pair = [&](double splitting, const Value* splitVar, double shiftOffset, const Value& area, int areaColumn,
                        const Value* componentSigma) {
          for (int side = 0; side < 2; ++side) {
            const double sign = side == 0 ? -1.0 : 1.0;
            const double share = 0.5 * (1.0 + sign * asym.v);
            Line& l = base(shift.v + shiftSlope.v * shiftOffset + sign * 0.5 * splitting, area.v * share);
            l.dPosition.add(shiftSlope.column, shiftSlope.factor * shiftOffset);
            if (splitVar) {
              l.dPosition.add(splitVar->column, splitVar->factor * (sign * 0.5 + shiftSlope.v));
            }
            if (areaColumn >= 0) l.dArea.add(areaColumn, share);
            else l.dArea.add(area.column, area.factor * share);
            l.dArea.add(asym.column, asym.factor * area.v * 0.5 * sign);
            if (componentSigma) spread(l, sign * 0.5 + shiftSlope.v, *componentSigma, 0.0);
          }
        };
        if (site.kind == SiteKind::kDoublet) {
          const Value split = value(site.slot[kSplitting]);
          Value splitNoSlope = split;
          // A doublet has no shift slope, so its splitting moves the lines by -1/2 and +1/2.
          pair(split.v, &splitNoSlope, 0.0, value(site.slot[kArea]), -1, nullptr);
        } else if (site.form == DistributionForm::kHistogram) {
          for (int k = 0; k < site.bins; ++k, ++bin) {
            const double d = site.binCentre(k);
            pair(d, nullptr, d - site.gridMiddle(), Value{amplitudes[bin], -1, 0.0},
                 map.histogramColumn + static_cast<int>(bin), nullptr);
          }
        } else {
          for (const Component& c : site.components) {
            const Value mean = value(c.mean), csig = value(c.sigma);
            pair(mean.v, &mean, mean.v - site.gridMiddle(), value(c.area), -1, &csig);
          }
        }
        break;
      }
      case SiteKind::kSextet:
      case SiteKind::kFieldDistribution: {
        const Value quad = value(site.slot[kQuadrupoleShift]);
        const Value quadSlope = value(site.slot[kQuadrupoleSlope]);
        const Value ratio = value(site.slot[kAreaRatio], 2.0);
        const double x = ratio.v;
        const double total = 8.0 + 2.0 * x;
        auto sextet = [&](double field, const Value* fieldVar, double offset, const Value& area, int areaColumn,
                          const Value* componentSigma) {
          for (size_t i = 0; i < 6; ++i) {
            const double c = kSextetMmPerSPerTesla[i];
            const double q = kSextetQuadrupole[i];
            const double r = i == 1 || i == 4 ? x : i == 2 || i == 3 ? 1.0 : 3.0;
            const double share = r / total;
            // d share / d x: the middle pair gains what the others lose.
            const double dShare = i == 1 || i == 4 ? 8.0 / (total * total) : -2.0 * r / (total * total);
            Line& l = base(shift.v + shiftSlope.v * offset + c * field + q * (quad.v + quadSlope.v * offset), area.v * share);
            l.dPosition.add(shiftSlope.column, shiftSlope.factor * offset);
            l.dPosition.add(quad.column, quad.factor * q);
            l.dPosition.add(quadSlope.column, quadSlope.factor * q * offset);
            if (fieldVar) l.dPosition.add(fieldVar->column, fieldVar->factor * (c + shiftSlope.v + q * quadSlope.v));
            if (areaColumn >= 0) l.dArea.add(areaColumn, share);
            else l.dArea.add(area.column, area.factor * share);
            l.dArea.add(ratio.column, ratio.factor * area.v * dShare);
            if (componentSigma) spread(l, c + shiftSlope.v + q * quadSlope.v, *componentSigma, q);
          }
        };
        if (site.kind == SiteKind::kSextet) {
          const Value field = value(site.slot[kField]);
          sextet(field.v, &field, 0.0, value(site.slot[kArea]), -1, nullptr);
        } else if (site.form == DistributionForm::kHistogram) {
          for (int k = 0; k < site.bins; ++k, ++bin) {
            const double b = site.binCentre(k);
            sextet(b, nullptr, b - site.gridMiddle(), Value{amplitudes[bin], -1, 0.0},
                   map.histogramColumn + static_cast<int>(bin), nullptr);
          }
        } else {
          for (const Component& c : site.components) {
            const Value mean = value(c.mean), csig = value(c.sigma);
            sextet(mean.v, &mean, mean.v - site.gridMiddle(), value(c.area), -1, &csig);
          }
        }
        break;
      }
    }
  }
  lines.resize(used);
}

}  // namespace qfv::sites
