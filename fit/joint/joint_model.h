#pragma once
// What a joint fit of a series adds to a site model: values shared by every spectrum, and
// values that follow a law of a spectrum's metadata variable (the [joint] table of the model file).
#include <string>
#include <string_view>
#include <vector>

#include "fit/sites/site_model.h"

namespace qfv::joint {

enum class LawKind { kShared, kLinear, kDebyeShift, kDebyeFraction };
const char* lawName(LawKind kind);

// One value the whole series has (a shared value, a law's coefficient).
struct JointValue {
  std::string name;
  double value = 0.0;
  bool fixed = false;
  double min = -sites::kUnbounded;
  double max = sites::kUnbounded;
  int line = 0;
};

// A parameter of the site model that is no longer the spectrum's own.
//   shared:         p = q0
//   linear:         p = q0 + q1 (x - reference)
//   debye_shift:    p = q0 + the second-order Doppler shift at x = T with theta_D = q1
//   debye_fraction: p = q0 f(T)/f(0) with theta_D = q1 (q0: the value at 0 K)
struct ParameterLaw {
  int parameter = -1;  // in the site model
  LawKind kind = LawKind::kShared;
  std::string variable;  // the metadata variable; empty when shared
  double reference = 0.0;
  int first = 0;  // its first value in JointLaws::values
  int line = 0;
  int valueCount() const { return kind == LawKind::kShared ? 1 : 2; }
};

struct JointLaws {
  std::vector<JointValue> values;
  std::vector<ParameterLaw> laws;
  // The law of a parameter, or nullptr when it is each spectrum's own.
  const ParameterLaw* lawOf(int parameter) const;
};

struct JointRead {
  bool ok = false;
  int line = 0;
  std::string message;
  JointLaws laws;
};

// Reads the [joint] table of the model file's text for the model read from it; no table: every
// value is each spectrum's own.
JointRead readJointText(std::string_view text, const sites::SiteModel& model);
// The same from the model file at path; the message then begins "FILE:LINE: ".
JointRead readJointFile(const std::string& path, const sites::SiteModel& model);

// The value of a law's parameter and its derivatives by the law's values, at variable x.
struct LawPoint {
  double value = 0.0;
  double d[2] = {0.0, 0.0};
};
LawPoint evaluateLaw(const ParameterLaw& law, const double* values, double x);

}  // namespace qfv::joint
