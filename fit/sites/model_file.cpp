#include "fit/sites/model_file.h"

#include <toml++/toml.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <optional>

#include "fit/sites/toml_depth.h"

namespace qfv::sites {

namespace {

// A problem found while reading, with the line it is on.
struct Problem {
  int line;
  std::string message;
};

int lineOf(const toml::node& n) { return static_cast<int>(n.source().begin.line); }

// A table's keys in the order of the file (toml++ keeps them sorted by name).
std::vector<std::pair<std::string, const toml::node*>> inFileOrder(const toml::table& t) {
  std::vector<std::pair<std::string, const toml::node*>> items;
  for (const auto& [key, node] : t) items.emplace_back(std::string(key.str()), &node);
  std::stable_sort(items.begin(), items.end(), [](const auto& a, const auto& b) {
    const auto& pa = a.second->source().begin;
    const auto& pb = b.second->source().begin;
    return pa.line != pb.line ? pa.line < pb.line : pa.column < pb.column;
  });
  return items;
}

struct PendingTie {
  int parameter;
  std::string target;
};

struct SlotSpec {
  const char* key;
  Slot slot;
};

// The keys of each slot in the file.
constexpr SlotSpec kSlotKeys[] = {
    {"isomer_shift", kIsomerShift},   {"quadrupole_splitting", kSplitting}, {"hyperfine_field", kField},
    {"quadrupole_shift", kQuadrupoleShift}, {"width", kWidth},        {"area", kArea},
    {"asymmetry", kAsymmetry},       {"area_ratio", kAreaRatio},           {"sigma", kSigma},
    {"isomer_shift_slope", kShiftSlope}, {"quadrupole_shift_slope", kQuadrupoleSlope},
    {"theta", kTheta}, {"phi", kPhi}, {"gamma_theta", kGammaTheta}, {"gamma_phi", kGammaPhi}, {"rate", kRate},
};

enum class Need { kNo, kRequired, kOptional };

// Which values each kind has: required, or optional with a fixed default (NaN: left out).
struct KindRules {
  SiteKind kind;
  const char* name;
  std::array<Need, kSlotCount> need;
  std::array<double, kSlotCount> defaults;
};

constexpr double kNone = std::numeric_limits<double>::quiet_NaN();
constexpr Need R = Need::kRequired, O = Need::kOptional, N = Need::kNo;

// clang-format off
//                                   shift split field quad width area asym ratio sigma sslope qslope
//                                   theta phi gtheta gphi rate
const KindRules kKinds[] = {
    {SiteKind::kSinglet, "singlet",               {R, N, N, N, R, R, N, N, O, N, N},
                                                  {0, 0, 0, 0, 0, 0, 0, 0, kNone, 0, 0}},
    {SiteKind::kDoublet, "doublet",               {R, R, N, N, R, R, O, N, O, N, N},
                                                  {0, 0, 0, 0, 0, 0, 0.0, 0, kNone, 0, 0}},
    {SiteKind::kSextet, "sextet",                 {R, N, R, O, R, R, N, O, O, N, N},
                                                  {0, 0, 0, 0.0, 0, 0, 0, 2.0, kNone, 0, 0}},
    {SiteKind::kFieldDistribution, "field_distribution",
                                                  {R, N, N, O, R, N, N, O, O, O, O},
                                                  {0, 0, 0, 0.0, 0, 0, 0, 2.0, kNone, 0.0, 0.0}},
    {SiteKind::kSplittingDistribution, "splitting_distribution",
                                                  {R, N, N, N, R, N, O, N, O, O, N},
                                                  {0, 0, 0, 0, 0, 0, 0.0, 0, kNone, 0.0, 0}},
    // asymmetry is the gradient's eta; without gamma_theta the absorber is a powder.
    {SiteKind::kHamiltonian, "hamiltonian",       {R, R, R, N, R, R, O, N, O, N, N, O, O, O, O, N},
                                                  {0, 0, 0, 0, 0, 0, 0.0, 0, kNone, 0, 0, 0.0, 0.0, kNone, kNone, 0}},
    {SiteKind::kRelaxation, "relaxation",         {R, N, R, O, R, R, N, O, N, N, N, N, N, N, N, R},
                                                  {0, 0, 0, 0.0, 0, 0, 0, 2.0, kNone, 0, 0, 0, 0, 0, 0, 0}},
};
// clang-format on

constexpr const char* kKindList =
    "singlet, doublet, sextet, field_distribution, splitting_distribution, hamiltonian, relaxation";

bool validName(const std::string& s) {
  if (s.empty()) return false;
  for (char c : s)
    if (!std::isalnum(static_cast<unsigned char>(c)) && c != '_' && c != '-') return false;
  return true;
}

class Reader {
 public:
  std::optional<Problem> read(const toml::table& root, SiteModel& model) {
    model_ = &model;
    // Sites in the order the file gives them (a TOML table keeps its keys sorted).
    std::vector<std::pair<int, std::string>> order;
    for (const auto& [key, node] : root) {
      const std::string name(key.str());
      if (name == "title") {
        if (!node.is_string()) return Problem{lineOf(node), "title must be a text in quotes"};
        model.title = *node.value<std::string>();
        continue;
      }
      // What a joint fit of a series shares; a fit of one spectrum has no use for it.
      if (name == "joint") continue;
      if (!node.is_table())
        return Problem{lineOf(node), "\"" + name + "\" is neither title, background, absorber nor a site table"};
      order.emplace_back(lineOf(node), name);
    }
    std::sort(order.begin(), order.end());
    bool background = false;
    int absorberLine = 0;
    for (const auto& [line, name] : order) {
      const toml::table& t = *root[name].as_table();
      if (name == "background") {
        background = true;
        if (auto p = readBackground(t, line)) return p;
      } else if (name == "absorber") {
        absorberLine = line;
        if (auto p = readAbsorber(t, line)) return p;
      } else if (auto p = readSite(name, t, line)) {
        return p;
      }
    }
    if (!background) return Problem{0, "the model has no [background] table (it needs at least base_line)"};
    if (model.sites.empty()) return Problem{0, "the model has no site"};
    if (auto p = resolveTies()) return p;
    if (auto p = floorsThroughTies()) return p;
    if (model.thick()) return checkThick(absorberLine);
    return std::nullopt;
  }

 private:
  SiteModel* model_ = nullptr;
  std::vector<PendingTie> ties_;
  std::map<std::string, int> byName_;
  // Values that must stay above a floor, whether free, fixed or tied.
  struct Floor {
    int parameter;
    double floor;
    std::string what;
  };
  std::vector<Floor> floors_;

  std::optional<Problem> readBackground(const toml::table& t, int line) {
    for (const auto& [k, item] : inFileOrder(t)) {
      const toml::node& node = *item;
      int* target = k == "base_line" ? &model_->baseLine : k == "slope" ? &model_->slope
                                                       : k == "curvature" ? &model_->curvature : nullptr;
      if (!target) return Problem{lineOf(node), "unknown background value \"" + k + "\" (base_line, slope, curvature)"};
      auto p = readParameter("background." + k, node, *target);
      if (p) return p;
    }
    if (model_->baseLine < 0) return Problem{line, "[background] has no base_line"};
    return std::nullopt;
  }

  // The thick absorber's values: each required, each within its physical range.
  std::optional<Problem> readAbsorber(const toml::table& t, int line) {
    struct Key {
      const char* name;
      int* target;
      double min, max;
    };
    const Key keys[] = {{"effective_thickness", &model_->thickness, 0.0, kUnbounded},
                        {"source_fraction", &model_->sourceFraction, 0.0, 1.0},
                        {"source_width", &model_->sourceWidth, 1.0E-4, kUnbounded}};
    for (const auto& [k, item] : inFileOrder(t)) {
      const Key* key = nullptr;
      for (const Key& c : keys)
        if (k == c.name) key = &c;
      if (!key)
        return Problem{lineOf(*item), "unknown absorber value \"" + k + "\" (effective_thickness, source_fraction, source_width)"};
      if (auto p = readParameter("absorber." + k, *item, *key->target, key->min, key->max)) return p;
    }
    for (const Key& c : keys)
      if (*c.target < 0) return Problem{line, std::string("[absorber] has no ") + c.name};
    return std::nullopt;
  }

  // The areas of a thick absorber's sites are their shares of its thickness: only their ratios
  // count, so one must be held, and a histogram's bins (linear in a thin absorber) cannot be.
  std::optional<Problem> checkThick(int line) {
    const std::vector<Parameter>& ps = model_->parameters;
    bool held = false;
    for (const Site& s : model_->sites) {
      if (s.form == DistributionForm::kHistogram)
        return Problem{s.line, "site " + s.name + ": a histogram distribution needs a thin absorber (give it components = N)"};
      std::vector<int> areas;
      if (s.form == DistributionForm::kGaussians)
        for (const Component& c : s.components) areas.push_back(c.area);
      else
        areas.push_back(s.slot[kArea]);
      for (int a : areas) {
        size_t at = static_cast<size_t>(a);
        while (ps[at].tie >= 0) at = static_cast<size_t>(ps[at].tie);
        held = held || ps[at].fixed;
      }
    }
    if (!held)
      return Problem{line, "with [absorber] the site areas are shares of effective_thickness: fix one of them "
                           "(area = { value = 1, fixed = true })"};
    return std::nullopt;
  }

  // A value: a number (a free start value), a text (a tie), or a table of value, fixed, min,
  // max, or of tie, factor, offset.
  std::optional<Problem> readParameter(const std::string& name, const toml::node& node, int& index,
                                       double lowerBound = -kUnbounded, double upperBound = kUnbounded) {
    Parameter p;
    p.name = name;
    p.line = lineOf(node);
    p.min = lowerBound;
    p.max = upperBound;
    std::optional<std::string> tie;
    if (auto v = node.value<double>()) {
      p.value = *v;
    } else if (node.is_string()) {
      tie = *node.value<std::string>();
    } else if (const toml::table* t = node.as_table()) {
      bool hasValue = false, hasBound = false;
      for (const auto& [key, entry] : *t) {
        const std::string k(key.str());
        // A plain reference: clang 14 lambdas cannot capture a structured binding.
        const toml::node& item = entry;
        const int at = lineOf(item);
        auto number = [&](double& out) -> std::optional<Problem> {
          auto v = item.value<double>();
          if (!v || !std::isfinite(*v)) return Problem{at, name + ": " + k + " must be a number"};
          out = *v;
          return std::nullopt;
        };
        std::optional<Problem> bad;
        if (k == "value") bad = number(p.value), hasValue = true;
        else if (k == "min") bad = number(p.min), hasBound = true;
        else if (k == "max") bad = number(p.max), hasBound = true;
        else if (k == "factor") bad = number(p.tieFactor);
        else if (k == "offset") bad = number(p.tieOffset);
        else if (k == "fixed") {
          if (!item.is_boolean()) return Problem{at, name + ": fixed must be true or false"};
          p.fixed = *item.value<bool>();
        } else if (k == "tie") {
          if (!item.is_string()) return Problem{at, name + ": tie must name a value in quotes, as \"site.isomer_shift\""};
          tie = *item.value<std::string>();
        } else {
          return Problem{at, name + ": unknown key \"" + k + "\" (value, fixed, min, max, tie, factor, offset)"};
        }
        if (bad) return bad;
      }
      if (tie && (hasValue || hasBound || p.fixed))
        return Problem{p.line, name + ": a tied value takes only factor and offset, not value, fixed, min or max"};
      if (!tie && !hasValue) return Problem{p.line, name + ": missing value (give value = NUMBER or tie = \"site.name\")"};
      if (!tie && (p.tieFactor != 1.0 || p.tieOffset != 0.0))
        return Problem{p.line, name + ": factor and offset belong to a tie"};
    } else {
      return Problem{p.line, name + ": missing value (a number, a tie in quotes, or a table with value)"};
    }
    if (!std::isfinite(p.value)) return Problem{p.line, name + ": the value must be a finite number"};
    if (!tie) {
      if (p.min > p.max) return Problem{p.line, name + ": min is above max"};
      if (!p.fixed && (p.value < p.min || p.value > p.max))
        return Problem{p.line, name + ": the start value lies outside min to max"};
    }
    index = static_cast<int>(model_->parameters.size());
    if (tie) ties_.push_back({index, *tie});
    byName_[name] = index;
    model_->parameters.push_back(std::move(p));
    return std::nullopt;
  }

  void addDefault(const std::string& name, double value, int line, int& index) {
    Parameter p;
    p.name = name;
    p.value = value;
    p.fixed = true;
    p.line = line;
    index = static_cast<int>(model_->parameters.size());
    byName_[name] = index;
    model_->parameters.push_back(std::move(p));
  }

  static double lowerBoundOf(Slot s) {
    // A width must stay positive, a standard deviation, an area and a ratio not negative.
    if (s == kWidth) return 1.0E-4;
    if (s == kSigma || s == kAreaRatio || s == kRate || s == kArea) return 0.0;
    return -kUnbounded;
  }

  // A value with a natural lower bound: a width or sigma never goes below it, an area only
  // when its own min says so. A fixed value is checked here, a tie after the ties are known.
  std::optional<Problem> keepAboveFloor(int index, double floor, bool areaLike, const std::string& what) {
    if (!(floor > -kUnbounded)) return std::nullopt;
    Parameter& p = model_->parameters[static_cast<size_t>(index)];
    const bool tied = isTied(index);
    if (areaLike && !tied && p.min < floor) floor = p.min;  // the model asks for negative areas
    if (!tied) p.min = std::max(p.min, floor);
    floors_.push_back({index, floor, what});
    if (p.fixed && !tied && p.value < floor)
      return Problem{p.line, p.name + ": " + what + " cannot be fixed below " + shortNumber(floor)};
    if (!p.fixed && !tied && p.value < p.min)
      return Problem{p.line, p.name + ": " + what + " cannot start below " + shortNumber(p.min)};
    return std::nullopt;
  }

  bool isTied(int index) const {
    for (const PendingTie& t : ties_)
      if (t.parameter == index) return true;
    return false;
  }

  static const char* floorName(Slot s) {
    return s == kWidth ? "a width" : s == kSigma ? "a standard deviation" : s == kArea ? "an area" : s == kRate ? "a rate" : "a ratio";
  }

  // A tied value's floor becomes a bound of the free value at the end of its ties (or a check of
  // the fixed one), so that no factor or offset lets it pass below.
  std::optional<Problem> floorsThroughTies() {
    std::vector<Parameter>& ps = model_->parameters;
    for (const Floor& f : floors_) {
      const Parameter& p = ps[static_cast<size_t>(f.parameter)];
      if (p.tie < 0) continue;
      double factor = 1.0, offset = 0.0;
      size_t at = static_cast<size_t>(f.parameter);
      while (ps[at].tie >= 0) {
        offset += factor * ps[at].tieOffset;
        factor *= ps[at].tieFactor;
        at = static_cast<size_t>(ps[at].tie);
      }
      Parameter& root = ps[at];
      const std::string why = p.name + ": " + f.what + " cannot go below " + shortNumber(f.floor) + " through its tie to " + root.name;
      if (root.fixed || factor == 0.0) {
        if (factor * root.value + offset < f.floor) return Problem{p.line, why};
        continue;
      }
      const double limit = (f.floor - offset) / factor;
      if (factor > 0.0) root.min = std::max(root.min, limit);
      else root.max = std::min(root.max, limit);
      if (root.min > root.max || root.value < root.min || root.value > root.max)
        return Problem{p.line, why + " (at the start value " + shortNumber(root.value) + ", or within its bounds)"};
    }
    return std::nullopt;
  }

  static std::string shortNumber(double v) {
    char s[32];
    std::snprintf(s, sizeof s, "%g", v);
    return s;
  }

  std::optional<Problem> readSite(const std::string& name, const toml::table& t, int line) {
    if (!validName(name)) return Problem{line, "site name \"" + name + "\": use letters, digits, _ and -"};
    Site site;
    site.name = name;
    site.line = line;
    const toml::node* kindNode = t.get("kind");
    if (!kindNode) return Problem{line, "site " + name + " has no kind (" + kKindList + ")"};
    const KindRules* rules = nullptr;
    if (auto k = kindNode->value<std::string>())
      for (const KindRules& s : kKinds)
        if (*k == s.name) rules = &s;
    if (!rules) {
      const std::string shown = kindNode->is_string() ? "\"" + *kindNode->value<std::string>() + "\"" : "that";
      return Problem{lineOf(*kindNode), "site " + name + ": unknown kind " + shown + " (" + kKindList + ")"};
    }
    site.kind = rules->kind;
    const bool distribution = isDistribution(site.kind);
    const toml::node* componentsNode = t.get("components");
    const bool gaussians = distribution && componentsNode;
    if (distribution) {
      if (gaussians) {
        // Integers only: the conversion of a large float overflows.
        const int64_t n = componentsNode->as_integer() ? componentsNode->as_integer()->get() : 0;
        if (n < 1 || n > 20) return Problem{lineOf(*componentsNode), name + ": components must be a whole number from 1 to 20"};
        site.form = DistributionForm::kGaussians;
        site.components.resize(static_cast<size_t>(n));
      } else {
        site.form = DistributionForm::kHistogram;
        if (auto p = readGrid(site, t, line)) return p;
      }
    }
    for (const auto& [k, item] : inFileOrder(t)) {
      const toml::node& node = *item;
      if (k == "kind" || k == "components") continue;
      if (k == "label") {
        if (!node.is_string()) return Problem{lineOf(node), name + ": label must be a text in quotes"};
        site.label = *node.value<std::string>();
        for (char c : site.label)
          if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) return Problem{lineOf(node), name + ": the label holds a control character"};
        continue;
      }
      if (distribution && !gaussians && (k == "min" || k == "max" || k == "bins" || k == "smoothing")) continue;
      if (gaussians && (k == "mean" || k == "sigma" || k == "area") && node.is_array()) {
        if (auto p = readComponents(site, k, *node.as_array())) return p;
        continue;
      }
      const SlotSpec* slot = nullptr;
      for (const SlotSpec& s : kSlotKeys)
        if (k == s.key) slot = &s;
      if (!slot || rules->need[slot->slot] == Need::kNo) {
        std::string known;
        for (const SlotSpec& s : kSlotKeys)
          if (rules->need[s.slot] != Need::kNo) known += std::string(known.empty() ? "" : ", ") + s.key;
        if (distribution) known += gaussians ? ", components, mean, sigma, area" : ", min, max, bins, smoothing";
        return Problem{lineOf(node), name + " (" + rules->name + "): unknown value \"" + k + "\" (" + known + ")"};
      }
      // The gradient's asymmetry eta lies from 0 to 1 (its axes are named so).
      const bool eta = site.kind == SiteKind::kHamiltonian && slot->slot == kAsymmetry;
      if (auto p = readParameter(name + "." + k, node, site.slot[slot->slot], eta ? 0.0 : lowerBoundOf(slot->slot),
                                 eta ? 1.0 : kUnbounded))
        return p;
      if (auto p = keepAboveFloor(site.slot[slot->slot], eta ? 0.0 : lowerBoundOf(slot->slot), slot->slot == kArea,
                                  floorName(slot->slot)))
        return p;
    }
    for (const SlotSpec& s : kSlotKeys) {
      if (site.slot[s.slot] >= 0) continue;
      if (rules->need[s.slot] == Need::kRequired)
        return Problem{line, "site " + name + " (" + rules->name + ") is missing a value for " + s.key};
      if (rules->need[s.slot] == Need::kOptional && !std::isnan(rules->defaults[s.slot]))
        addDefault(name + "." + s.key, rules->defaults[s.slot], line, site.slot[s.slot]);
    }
    if (gaussians) {
      double sum = 0.0;
      for (const Component& c : site.components) {
        if (c.mean < 0 || c.sigma < 0 || c.area < 0)
          return Problem{line, name + ": each of its " + std::to_string(site.components.size()) +
                                   " components needs a mean, a sigma and an area (arrays of that length)"};
        sum += model_->parameters[static_cast<size_t>(c.mean)].value;
      }
      // The shift slopes of components count from the mean of their start values.
      site.gridMin = site.gridMax = sum / static_cast<double>(site.components.size());
    }
    model_->sites.push_back(std::move(site));
    return std::nullopt;
  }

  std::optional<Problem> readGrid(Site& site, const toml::table& t, int line) {
    const toml::node* lo = t.get("min");
    const toml::node* hi = t.get("max");
    const toml::node* bins = t.get("bins");
    if (!lo || !hi || !bins)
      return Problem{line, site.name + ": a histogram distribution is missing a value for " +
                               std::string(!lo ? "min" : !hi ? "max" : "bins") + " (or give components = N)"};
    auto a = lo->value<double>(), b = hi->value<double>();
    // Integers only: the conversion of a large float overflows.
    const int64_t n = bins->as_integer() ? bins->as_integer()->get() : 0;
    if (!a || !std::isfinite(*a)) return Problem{lineOf(*lo), site.name + ": min must be a number"};
    if (!b || !std::isfinite(*b) || !(*b > *a)) return Problem{lineOf(*hi), site.name + ": max must be a number above min"};
    if (n < 3 || n > 1000) return Problem{lineOf(*bins), site.name + ": bins must be a whole number from 3 to 1000"};
    site.gridMin = *a;
    site.gridMax = *b;
    site.bins = static_cast<int>(n);
    site.smoothing = 1.0;
    if (const toml::node* s = t.get("smoothing")) {
      if (s->value<std::string>() == std::optional<std::string>("auto")) {
        site.autoSmoothing = true;
        return std::nullopt;
      }
      auto v = s->value<double>();
      if (!v || !(*v >= 0.0) || !std::isfinite(*v)) return Problem{lineOf(*s), site.name + ": smoothing must be a number, 0 or more, or \"auto\""};
      site.smoothing = *v;
    }
    return std::nullopt;
  }

  std::optional<Problem> readComponents(Site& site, const std::string& key, const toml::array& values) {
    if (values.size() != site.components.size())
      return Problem{lineOf(values), site.name + "." + key + ": " + std::to_string(values.size()) + " values for " +
                                         std::to_string(site.components.size()) + " components"};
    for (size_t j = 0; j < values.size(); ++j) {
      Component& c = site.components[j];
      int& target = key == "mean" ? c.mean : key == "sigma" ? c.sigma : c.area;
      const double lower = key == "mean" ? -kUnbounded : 0.0;
      if (auto p = readParameter(site.name + "." + key + std::to_string(j + 1), values[j], target, lower)) return p;
      if (auto p = keepAboveFloor(target, lower, key == "area", key == "area" ? "an area" : "a standard deviation")) return p;
    }
    return std::nullopt;
  }

  std::optional<Problem> resolveTies() {
    std::vector<Parameter>& ps = model_->parameters;
    for (const PendingTie& t : ties_) {
      Parameter& p = ps[static_cast<size_t>(t.parameter)];
      auto it = byName_.find(t.target);
      if (it == byName_.end()) {
        const size_t dot = t.target.find('.');
        const std::string site = t.target.substr(0, dot);
        bool siteExists = site == "background";
        for (const Site& s : model_->sites) siteExists = siteExists || s.name == site;
        if (dot == std::string::npos)
          return Problem{p.line, p.name + ": tie to \"" + t.target + "\": name a value as site.parameter"};
        if (!siteExists) return Problem{p.line, p.name + ": tie to " + t.target + ": there is no site " + site};
        return Problem{p.line, p.name + ": tie to " + t.target + ": site " + site + " has no value " + t.target.substr(dot + 1)};
      }
      if (it->second == t.parameter) return Problem{p.line, p.name + ": a value cannot be tied to itself"};
      p.tie = it->second;
    }
    // Each value ties to at most one other: a walk marks its values, so no value is walked twice.
    enum : char { kUnseen, kOnWalk, kEndsFree };
    std::vector<char> mark(ps.size(), kUnseen);
    std::vector<size_t> chain;
    for (size_t i = 0; i < ps.size(); ++i) {
      chain.clear();
      size_t at = i;
      while (mark[at] == kUnseen) {
        mark[at] = kOnWalk;
        chain.push_back(at);
        if (ps[at].tie < 0) break;
        at = static_cast<size_t>(ps[at].tie);
      }
      if (mark[at] == kOnWalk && ps[at].tie >= 0) {  // came back to a value of this walk
        std::string path;
        for (size_t c : chain) path += ps[c].name + " -> ";
        return Problem{ps[i].line, "the ties form a cycle: " + path + ps[at].name};
      }
      for (size_t c : chain) mark[c] = kEndsFree;
    }
    return std::nullopt;
  }
};

}  // namespace

const char* kindName(SiteKind kind) {
  for (const KindRules& s : kKinds)
    if (s.kind == kind) return s.name;
  return "?";
}

bool isDistribution(SiteKind kind) {
  return kind == SiteKind::kFieldDistribution || kind == SiteKind::kSplittingDistribution;
}

ModelRead readModelText(std::string_view text) {
  ModelRead r;
  if (r.message = tomlTooDeep(text, r.line); !r.message.empty()) return r;
  toml::table root;
  try {
    root = toml::parse(text);
  } catch (const toml::parse_error& e) {
    r.line = static_cast<int>(e.source().begin.line);
    r.message = std::string(e.description());
    return r;
  }
  Reader reader;
  if (auto p = reader.read(root, r.model)) {
    r.line = p->line;
    r.message = p->message;
    r.model = SiteModel{};
    return r;
  }
  r.ok = true;
  return r;
}

}  // namespace qfv::sites
