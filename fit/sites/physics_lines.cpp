#include "fit/sites/physics_lines.h"

#include <cmath>

#include "fit/sites/hyperfine.h"
#include "fit/sites/line_profile.h"
#include "fit/sites/relaxation_profile.h"

namespace qfv::sites {

namespace {

struct Value {
  double v = 0.0;
  int column = -1;
  double factor = 0.0;
};

Value valueOf(const ColumnMap& map, const std::vector<double>& full, int index, double fallback = 0.0) {
  if (index < 0) return Value{fallback, -1, 0.0};
  const size_t i = static_cast<size_t>(index);
  return Value{full[i], map.column[i], map.factor[i]};
}

Line baseLine(int siteIndex, const Value& shift, const Value& width, const Value& sigma) {
  Line l;
  l.site = siteIndex;
  l.position = shift.v;
  l.dPosition.add(shift.column, shift.factor);
  l.width = width.v;
  l.dWidth.add(width.column, width.factor);
  l.sigma = sigma.v;
  l.dSigma.add(sigma.column, sigma.factor);
  return l;
}

}  // namespace

void hamiltonianLines(const Site& site, int siteIndex, const ColumnMap& map, const std::vector<double>& full,
                      bool derivatives, std::vector<Line>& lines) {
  auto value = [&](Slot s, double fallback = 0.0) { return valueOf(map, full, site.slot[s], fallback); };
  const Value shift = value(kIsomerShift), width = value(kWidth), sigma = value(kSigma), area = value(kArea);
  // The values the Hamiltonian depends on, in the order of its slopes.
  constexpr int kVars = kHfVariables;
  const Slot slots[kVars] = {kField, kSplitting, kAsymmetry, kTheta, kPhi, kGammaTheta, kGammaPhi};
  Value vars[kVars];
  for (int k = 0; k < kVars; ++k) vars[k] = value(slots[k]);
  HyperfineValues h;
  h.fieldTesla = vars[kHfField].v;
  h.splittingMmPerS = vars[kHfSplitting].v;
  h.eta = vars[kHfEta].v;
  h.thetaDegrees = vars[kHfTheta].v;
  h.phiDegrees = vars[kHfPhi].v;
  h.crystal = site.slot[kGammaTheta] >= 0;
  h.gammaThetaDegrees = vars[kHfGammaTheta].v;
  h.gammaPhiDegrees = vars[kHfGammaPhi].v;
  std::array<bool, kHfVariables> wanted{};
  bool any = false;
  for (int k = 0; k < kVars; ++k) {
    wanted[static_cast<size_t>(k)] = derivatives && vars[k].column >= 0;
    any = any || wanted[static_cast<size_t>(k)];
  }
  HyperfineSlopes slopes;
  const std::array<HyperfineLine, 8> at = hyperfineLines(h, any ? &slopes : nullptr, wanted);
  const auto& dPos = slopes.position;
  const auto& dStrength = slopes.strength;
  for (size_t l = 0; l < 8; ++l) {
    Line line = baseLine(siteIndex, shift, width, sigma);
    line.position += at[l].positionMmPerS;
    line.area = area.v * at[l].strength;
    line.dArea.add(area.column, area.factor * at[l].strength);
    for (int k = 0; k < kVars && any; ++k) {
      if (vars[k].column < 0) continue;
      line.dPosition.add(vars[k].column, vars[k].factor * dPos[k][l]);
      line.dArea.add(vars[k].column, vars[k].factor * area.v * dStrength[k][l]);
    }
    lines.push_back(line);
  }
}

void relaxationLines(const Site& site, int siteIndex, const ColumnMap& map, const std::vector<double>& full,
                     std::vector<Line>& lines) {
  auto value = [&](Slot s, double fallback = 0.0) { return valueOf(map, full, site.slot[s], fallback); };
  const Value shift = value(kIsomerShift), width = value(kWidth), area = value(kArea), field = value(kField);
  const Value quad = value(kQuadrupoleShift), ratio = value(kAreaRatio, 2.0), rate = value(kRate);
  const double x = ratio.v, total = 8.0 + 2.0 * x;
  // Lines 1 and 6, 2 and 5, 3 and 4 trade places when the field flips: each pair is one line of
  // two states around their common centre.
  for (size_t i = 0; i < 3; ++i) {
    const double c = kSextetMmPerSPerTesla[i];
    const double q = kSextetQuadrupole[i];
    const double r = i == 1 ? x : i == 2 ? 1.0 : 3.0;
    const double share = 2.0 * r / total;
    const double dShare = i == 1 ? 16.0 / (total * total) : -4.0 * r / (total * total);
    Line l = baseLine(siteIndex, shift, width, Value{});
    l.relaxation = true;
    l.position += q * quad.v;
    l.dPosition.add(quad.column, quad.factor * q);
    l.splitting = c * field.v;
    l.dSplitting.add(field.column, field.factor * c);
    l.rate = rate.v / kRatePerSecondPerMmPerS;
    l.dRate.add(rate.column, rate.factor / kRatePerSecondPerMmPerS);
    l.area = area.v * share;
    l.dArea.add(area.column, area.factor * share);
    l.dArea.add(ratio.column, ratio.factor * area.v * dShare);
    lines.push_back(l);
  }
}

double lineValue(const Line& l, double x) {
  if (l.relaxation) return relaxationLine(x, l.position, l.width, l.splitting, l.rate).value;
  return voigtValue(x, l.position, l.width, l.sigma);
}

}  // namespace qfv::sites
