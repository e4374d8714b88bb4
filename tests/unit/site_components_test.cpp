// Gaussian components of a distribution whose lines move with shift slopes: the spread of each
// line follows its whole dependence on the distributed value, checked against a spectrum
// integrated over the distribution and against differences of the line widths.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "tests/support/site_spectra.h"

namespace qfv::sites {
namespace {

using namespace test;

TEST(SiteComponents, FieldSpreadFollowsTheShiftSlopes) {
  // Truth: B ~ N(27 T, 3 T); every line at shift + slope (B - 25) + c B + q (quad + qslope (B - 25)),
  // 25 T being the start mean the slopes count from.
  struct Case {
    double slope, quadSlope;
  };
  for (const Case c : {Case{0.01, 0.0}, Case{-0.01, 0.0}, Case{0.0, 0.004}}) {
    SCOPED_TRACE(std::to_string(c.slope) + " " + std::to_string(c.quadSlope));
    auto truth = [&](double v) {
      double dip = 0.0;
      const int steps = 1200;
      for (int k = 0; k <= steps; ++k) {
        const double b = 9.0 + 36.0 * k / steps;
        const double p = std::exp(-0.5 * (b - 27.0) * (b - 27.0) / 9.0) / (3.0 * std::sqrt(2.0 * kPi)) * 36.0 / steps;
        const double shift = 0.1 + c.slope * (b - 25.0);
        const double quad = c.quadSlope * (b - 25.0);
        dip += p * sextetDip(v, shift, b, quad, 0.25, 3.0E5);
      }
      return 1.0E6 - dip;
    };
    const ModelFitRequest request = spectrum(truth, 2029);
    char slopes[160];
    std::snprintf(slopes, sizeof slopes,
                  "isomer_shift_slope = { value = %g, fixed = true }\nquadrupole_shift_slope = { value = %g, fixed = true }\n",
                  c.slope, c.quadSlope);
    const SiteModel m = model(std::string("[background]\nbase_line = 1.0e6\n[dist]\nkind = \"field_distribution\"\n"
                                          "components = 1\nmean = [25.0]\nsigma = [2.0]\narea = [2.0e5]\nisomer_shift = 0.0\n"
                                          "width = { value = 0.25, fixed = true }\n") +
                              slopes);
    const ModelFitOutcome o = fitSiteModel(m, request);
    ASSERT_EQ(o.status, ModelFitStatus::kConverged) << o.message;
    EXPECT_LT(o.reducedChiSquare, 1.15);
    EXPECT_NEAR(value(o, "dist.mean1").value, 27.0, 3.0 * value(o, "dist.mean1").error);
    EXPECT_NEAR(value(o, "dist.sigma1").value, 3.0, 3.0 * value(o, "dist.sigma1").error);
    EXPECT_NEAR(value(o, "dist.isomer_shift").value, 0.1, 3.0 * value(o, "dist.isomer_shift").error);
  }
}

TEST(SiteComponents, SpreadDerivativesByTheSlopesMatchDifferences) {
  const SiteModel m = model(
      "[background]\nbase_line = 1.0e6\n[f]\nkind = \"field_distribution\"\ncomponents = 1\nmean = [30.0]\nsigma = [2.0]\n"
      "area = [1.0e5]\nisomer_shift = 0.0\nwidth = 0.3\nisomer_shift_slope = 0.02\n"
      "quadrupole_shift_slope = -0.01\n[s]\nkind = \"splitting_distribution\"\ncomponents = 1\nmean = [0.8]\n"
      "sigma = [0.2]\narea = [1.0e4]\nisomer_shift = 0.3\nwidth = 0.3\nisomer_shift_slope = 0.1\n");
  const ColumnMap map = makeColumnMap(m);
  std::vector<double> free;
  for (int p : map.freeParameters) free.push_back(m.parameters[static_cast<size_t>(p)].value);
  std::vector<Line> at, moved;
  expandLines(m, map, fullValues(m, free), {}, at);
  for (const char* name : {"f.isomer_shift_slope", "f.quadrupole_shift_slope", "s.isomer_shift_slope"}) {
    SCOPED_TRACE(name);
    int column = -1;
    for (size_t k = 0; k < map.freeParameters.size(); ++k)
      if (m.parameters[static_cast<size_t>(map.freeParameters[k])].name == name) column = static_cast<int>(k);
    ASSERT_GE(column, 0);
    const double h = 1.0E-6;
    std::vector<double> shifted = free;
    shifted[static_cast<size_t>(column)] += h;
    expandLines(m, map, fullValues(m, shifted), {}, moved);
    ASSERT_EQ(moved.size(), at.size());
    for (size_t i = 0; i < at.size(); ++i) {
      double coef = 0.0;
      for (int k = 0; k < at[i].dSigma.count; ++k)
        if (at[i].dSigma.column[k] == column) coef = at[i].dSigma.coef[k];
      EXPECT_NEAR(coef, (moved[i].sigma - at[i].sigma) / h, 1E-5 * (1.0 + std::fabs(coef))) << "line " << i;
    }
  }
}

}  // namespace
}  // namespace qfv::sites
