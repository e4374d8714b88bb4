#include "fit/joint/joint_model.h"

#include <toml++/toml.h>

#include <cmath>
#include <optional>

#include "fit/joint/debye.h"
#include "fit/sites/toml_depth.h"
#include "io/unit.h"

namespace qfv::joint {

namespace {

struct Problem {
  int line;
  std::string message;
};

int lineOf(const toml::node& n) { return static_cast<int>(n.source().begin.line); }

constexpr const char* kLawNames = "shared, linear, debye_shift, debye_fraction";

class Reader {
 public:
  explicit Reader(const sites::SiteModel& model) : model_(model) {}

  std::optional<Problem> read(const toml::table& joint, JointLaws& laws) {
    laws_ = &laws;
    for (const auto& [key, node] : joint) {
      const std::string k(key.str());
      if (k != "shared" && k != "law")
        return Problem{lineOf(node), "[joint]: unknown key \"" + k + "\" (shared, law)"};
    }
    if (const toml::node* shared = joint.get("shared")) {
      const toml::array* names = shared->as_array();
      if (!names) return Problem{lineOf(*shared), "[joint] shared must be a list of values, as [\"site.width\"]"};
      for (const toml::node& n : *names) {
        ParameterLaw law;
        law.kind = LawKind::kShared;
        if (auto p = target(n, law)) return p;
        addValues(law, {});
      }
    }
    if (const toml::node* laws = joint.get("law")) {
      const toml::array* list = laws->as_array();
      if (!list) return Problem{lineOf(*laws), "[joint] law must be tables, as [[joint.law]]"};
      for (const toml::node& n : *list) {
        const toml::table* t = n.as_table();
        if (!t) return Problem{lineOf(n), "[joint] law must be tables, as [[joint.law]]"};
        if (auto p = readLaw(*t)) return p;
      }
    }
    return std::nullopt;
  }

 private:
  const sites::SiteModel& model_;
  JointLaws* laws_ = nullptr;

  // The parameter a law applies to, given by name.
  std::optional<Problem> target(const toml::node& n, ParameterLaw& law) {
    law.line = lineOf(n);
    auto name = n.value<std::string>();
    if (!name) return Problem{law.line, "[joint]: name a value in quotes, as \"site.isomer_shift\""};
    for (size_t i = 0; i < model_.parameters.size(); ++i)
      if (model_.parameters[i].name == *name) law.parameter = static_cast<int>(i);
    if (law.parameter < 0) return Problem{law.line, "[joint]: the model has no value " + *name};
    const sites::Parameter& p = model_.parameters[static_cast<size_t>(law.parameter)];
    if (p.tie >= 0)
      return Problem{law.line, "[joint]: " + *name + " is tied to " + model_.parameters[static_cast<size_t>(p.tie)].name +
                                   "; give the law to that one"};
    if (laws_->lawOf(law.parameter)) return Problem{law.line, "[joint]: " + *name + " has a law already"};
    return std::nullopt;
  }

  // The law's values: the parameter's own first, then the law's second one.
  void addValues(ParameterLaw& law, std::optional<JointValue> second) {
    const sites::Parameter& p = model_.parameters[static_cast<size_t>(law.parameter)];
    JointValue v;
    v.name = p.name;
    v.value = p.value;
    v.fixed = p.fixed;
    v.line = law.line;
    if (law.kind != LawKind::kLinear) {
      v.min = p.min;
      v.max = p.max;
    }
    if (law.kind == LawKind::kLinear) v.name += ".intercept";
    if (law.kind == LawKind::kDebyeShift) v.name += ".delta0";
    if (law.kind == LawKind::kDebyeFraction) v.name += ".at_0K";
    law.first = static_cast<int>(laws_->values.size());
    laws_->values.push_back(v);
    if (second) laws_->values.push_back(*second);
    laws_->laws.push_back(law);
  }

  // A law's own value: a number (a free start value) or { value, fixed, min, max }.
  std::optional<Problem> lawValue(const toml::node& n, const std::string& name, double min, double max, JointValue& v) {
    v.name = name;
    v.line = lineOf(n);
    v.min = min;
    v.max = max;
    if (auto x = n.value<double>()) {
      v.value = *x;
    } else if (const toml::table* t = n.as_table()) {
      bool hasValue = false;
      for (const auto& [key, entry] : *t) {
        const std::string k(key.str());
        const toml::node& item = entry;
        if (k == "fixed") {
          if (!item.is_boolean()) return Problem{lineOf(item), name + ": fixed must be true or false"};
          v.fixed = *item.value<bool>();
          continue;
        }
        auto x = item.value<double>();
        if (k != "value" && k != "min" && k != "max")
          return Problem{lineOf(item), name + ": unknown key \"" + k + "\" (value, fixed, min, max)"};
        if (!x || !std::isfinite(*x)) return Problem{lineOf(item), name + ": " + k + " must be a number"};
        (k == "value" ? v.value : k == "min" ? v.min : v.max) = *x;
        hasValue = hasValue || k == "value";
      }
      if (!hasValue) return Problem{v.line, name + ": missing value"};
    } else {
      return Problem{v.line, name + ": a number, or a table with value"};
    }
    if (!std::isfinite(v.value)) return Problem{v.line, name + ": the value must be a finite number"};
    if (v.min > v.max) return Problem{v.line, name + ": min is above max"};
    if (!v.fixed && (v.value < v.min || v.value > v.max)) return Problem{v.line, name + ": the start value lies outside min to max"};
    return std::nullopt;
  }

  std::optional<Problem> readLaw(const toml::table& t) {
    ParameterLaw law;
    const int at = lineOf(t);
    const toml::node* value = t.get("value");
    const toml::node* kind = t.get("law");
    if (!value) return Problem{at, "[[joint.law]] needs value = \"site.parameter\""};
    if (!kind) return Problem{at, "[[joint.law]] needs law = one of " + std::string(kLawNames)};
    const std::string k = kind->value<std::string>().value_or("");
    if (k == "shared") law.kind = LawKind::kShared;
    else if (k == "linear") law.kind = LawKind::kLinear;
    else if (k == "debye_shift") law.kind = LawKind::kDebyeShift;
    else if (k == "debye_fraction") law.kind = LawKind::kDebyeFraction;
    else return Problem{lineOf(*kind), "[[joint.law]]: unknown law \"" + k + "\" (" + kLawNames + ")"};
    if (auto p = target(*value, law)) return p;
    const std::string name = model_.parameters[static_cast<size_t>(law.parameter)].name;
    const char* second = law.kind == LawKind::kLinear ? "slope" : law.kind == LawKind::kShared ? "" : "theta";
    for (const auto& [key, node] : t) {
      const std::string s(key.str());
      const bool known = s == "value" || s == "law" || (law.kind != LawKind::kShared && s == "variable") ||
                         (law.kind == LawKind::kLinear && s == "reference") || (*second && s == second);
      if (!known)
        return Problem{lineOf(node), name + ": the " + k + " law has no key \"" + s + "\"" +
                                         (law.kind == LawKind::kShared ? " (value, law)"
                                          : law.kind == LawKind::kLinear ? " (value, law, variable, slope, reference)"
                                                                         : " (value, law, variable, theta)")};
    }
    if (law.kind == LawKind::kShared) {
      addValues(law, {});
      return std::nullopt;
    }
    const toml::node* variable = t.get("variable");
    auto v = variable ? variable->value<std::string>() : std::nullopt;
    if (!v || v->empty()) return Problem{at, name + ": the " + k + " law needs variable = \"temperature\" (a metadata column)"};
    law.variable = *v;
    if (const toml::node* r = t.get("reference")) {
      auto x = r->value<double>();
      if (!x || !std::isfinite(*x)) return Problem{lineOf(*r), name + ": reference must be a number"};
      law.reference = *x;
    }
    JointValue q;
    const toml::node* coefficient = t.get(second);
    if (law.kind == LawKind::kLinear) {
      q.name = name + ".slope";
      if (coefficient) {
        if (auto p = lawValue(*coefficient, name + ".slope", -sites::kUnbounded, sites::kUnbounded, q)) return p;
      }
    } else {
      if (!coefficient) return Problem{at, name + ": the " + k + " law needs theta = a start Debye temperature in K"};
      // A Debye temperature of a solid lies well within these; the bounds keep the laws finite.
      if (auto p = lawValue(*coefficient, name + ".theta_D", 1.0, 1.0E4, q)) return p;
      if (!(q.value > 0.0)) return Problem{q.line, name + ".theta_D: must be above 0 K"};
    }
    addValues(law, q);
    return std::nullopt;
  }
};

}  // namespace

const char* lawName(LawKind kind) {
  switch (kind) {
    case LawKind::kShared: return "shared";
    case LawKind::kLinear: return "linear";
    case LawKind::kDebyeShift: return "debye_shift";
    case LawKind::kDebyeFraction: return "debye_fraction";
  }
  return "?";
}

const ParameterLaw* JointLaws::lawOf(int parameter) const {
  for (const ParameterLaw& l : laws)
    if (l.parameter == parameter) return &l;
  return nullptr;
}

JointRead readJointText(std::string_view text, const sites::SiteModel& model) {
  JointRead r;
  if (r.message = sites::tomlTooDeep(text, r.line); !r.message.empty()) return r;
  toml::table root;
  try {
    root = toml::parse(text);
  } catch (const toml::parse_error& e) {
    r.line = static_cast<int>(e.source().begin.line);
    r.message = std::string(e.description());
    return r;
  }
  const toml::node* joint = root.get("joint");
  if (joint) {
    if (!joint->is_table()) {
      r.line = lineOf(*joint);
      r.message = "joint must be a table, [joint]";
      return r;
    }
    Reader reader(model);
    if (auto p = reader.read(*joint->as_table(), r.laws)) {
      r.line = p->line;
      r.message = p->message;
      r.laws = JointLaws{};
      return r;
    }
  }
  r.ok = true;
  return r;
}

JointRead readJointFile(const std::string& path, const sites::SiteModel& model) {
  std::string text;
  if (io::readFileUpTo(path, text, io::kMaxTextFileBytes) != io::ReadOutcome::kRead) {
    JointRead r;
    r.message = path + ": cannot be read";
    return r;
  }
  JointRead r = readJointText(text, model);
  if (!r.ok) r.message = path + (r.line > 0 ? ":" + std::to_string(r.line) : std::string()) + ": " + r.message;
  return r;
}

LawPoint evaluateLaw(const ParameterLaw& law, const double* values, double x) {
  LawPoint p;
  const double q0 = values[law.first];
  switch (law.kind) {
    case LawKind::kShared:
      p.value = q0;
      p.d[0] = 1.0;
      break;
    case LawKind::kLinear: {
      const double q1 = values[law.first + 1];
      p.value = q0 + q1 * (x - law.reference);
      p.d[0] = 1.0;
      p.d[1] = x - law.reference;
      break;
    }
    case LawKind::kDebyeShift: {
      const LawTerms t = secondOrderDopplerShift(x, values[law.first + 1]);
      p.value = q0 + t.value;
      p.d[0] = 1.0;
      p.d[1] = t.dTheta;
      break;
    }
    case LawKind::kDebyeFraction: {
      const LawTerms t = recoilFreeFractionRatio(x, values[law.first + 1]);
      p.value = q0 * t.value;
      p.d[0] = t.value;
      p.d[1] = q0 * t.dTheta;
      break;
    }
  }
  return p;
}

}  // namespace qfv::joint
