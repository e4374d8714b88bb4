#include "job/curves.h"

#include <cmath>

#include "fit/line_shape.h"
#include "fit/line_table.h"
#include "fit/model_curve.h"
#include "fit/normal_equations.h"

namespace qfv::batch {

Curves curvesOf(const Session& s, const std::vector<SiteLines>& sites) {
  Curves c;
  c.sites.resize(sites.size());
  if (!modelWithinCapacity(s.fitModel)) return c;
  LineTable table{};
  computeLineTable(s.fitModel, s.fitResult.paramValues.data(), table);
  const FitInputs in = fitInputs(s);
  const bool intensity = s.spectrum.intensityMode;
  for (int32_t n = 1; n <= s.spectrum.channelCount; ++n) {
    const float x = modelAbscissa(in, n);
    const float b = (table[kCurvatureSlot] * x + table[kSlopeSlot]) * x + table[kBaseLineSlot];
    c.model.push_back(evaluateModel(s.fitModel, table, intensity, x).value);
    c.background.push_back(b);
    for (size_t k = 0; k < sites.size(); ++k) {
      float y = b;
      for (int i : sites[k].lines) {
        const float a = table[static_cast<size_t>(lineSlot(i))];
        const float p = table[static_cast<size_t>(lineSlot(i) + 1)];
        const float w = table[static_cast<size_t>(lineSlot(i) + 2)];
        if (w != 0.0f) y += intensity ? intensityLine(a, p, w, x) : amplitudeLine(a, p, w, x);
      }
      c.sites[k].push_back(y);
    }
  }
  return c;
}

}  // namespace qfv::batch
