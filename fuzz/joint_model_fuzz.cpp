// The [joint] table of a model file: on any text that reads as a site model, the joint reader
// either names what is wrong or gives laws whose parameters and values exist, one law a
// parameter; every law then evaluates to finite numbers at finite values within its bounds.
#include <algorithm>
#include <cmath>
#include <string>

#include "fit/joint/joint_model.h"
#include "fit/sites/model_file.h"
#include "fuzz/support/fuzz_support.h"

using namespace qfv;
using namespace qfv::joint;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const sites::ModelRead m = sites::readModelText(text);
  if (!m.ok) return 0;
  const JointRead r = readJointText(text, m.model);
  if (!r.ok) {
    fuzz::require(!r.message.empty() && r.line >= 0, "a refused table says why and where");
    return 0;
  }
  const JointLaws& s = r.laws;
  const int parameters = static_cast<int>(m.model.parameters.size());
  std::vector<int> seen;
  for (const ParameterLaw& l : s.laws) {
    fuzz::require(l.parameter >= 0 && l.parameter < parameters, "a law of a parameter");
    fuzz::require(m.model.parameters[static_cast<size_t>(l.parameter)].tie < 0, "no law of a tied value");
    fuzz::require(std::find(seen.begin(), seen.end(), l.parameter) == seen.end(), "one law a parameter");
    seen.push_back(l.parameter);
    fuzz::require(l.first >= 0 && l.first + l.valueCount() <= static_cast<int>(s.values.size()), "the law's values");
    fuzz::require(l.kind == LawKind::kShared || !l.variable.empty(), "a law names its variable");
    std::vector<double> q;
    for (const JointValue& v : s.values) q.push_back(std::isfinite(v.value) ? v.value : 0.0);
    for (double x : {0.0, 4.2, 300.0}) {
      const LawPoint p = evaluateLaw(l, q.data(), x);
      fuzz::require(std::isfinite(p.value) || !std::isfinite(q[static_cast<size_t>(l.first)]), "a finite law");
    }
  }
  return 0;
}
