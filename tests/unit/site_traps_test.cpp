// Models a fit can be trapped by: a value whose derivative is zero at its start or at its
// bound, a site that vanishes, a negative area; each must end in an answer that names what the
// data do not determine and keeps every other error.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>

#include "tests/support/site_spectra.h"

namespace qfv::sites {
namespace {

using namespace test;

bool warned(const ModelFitOutcome& o, const std::string& text) {
  return std::any_of(o.warnings.begin(), o.warnings.end(), [&](const std::string& w) { return w.find(text) != std::string::npos; });
}

TEST(SiteTraps, EachEndsWithTheOtherErrorsDefined) {
  // Truth: a doublet (0.4 mm/s, split 1.2) and a singlet at -0.6 mm/s on 5e5 counts.
  auto pair = [](double v) { return 5.0E5 - doubletDip(v, 0.4, 1.2, 0.3, 4.0E4) - 2.0E4 * lorentz(v, -0.6, 0.3); };
  // Truth: one singlet at 0.2 mm/s.
  auto single = [](double v) { return 5.0E5 - 3.0E4 * lorentz(v, 0.2, 0.3); };
  struct Trap {
    const char* name;
    bool pairTruth;
    const char* sites;
    const char* undetermined;  // the free value the data cannot determine, or ""
    const char* atBound;       // the free value that ends on a bound, or ""
  };
  const Trap traps[] = {
      {"zero start area", true,
       "[d]\nkind = \"doublet\"\nisomer_shift = 0.3\nquadrupole_splitting = 1.0\nwidth = 0.3\narea = 0.0\n"
       "[s]\nkind = \"singlet\"\nisomer_shift = -0.5\nwidth = 0.3\narea = 1.0e4\n",
       "", ""},
      {"zero sigma", false, "[s]\nkind = \"singlet\"\nisomer_shift = 0.0\nwidth = 0.25\narea = 2.0e4\nsigma = 0.0\n",
       "s.sigma", "s.sigma"},
      {"splitting at its bound", false,
       "[d]\nkind = \"doublet\"\nisomer_shift = 0.0\nquadrupole_splitting = { value = 0.3, min = 0.0 }\nwidth = 0.3\n"
       "area = 2.0e4\n",
       "d.quadrupole_splitting", "d.quadrupole_splitting"},
      {"a site that vanishes", false,
       "[s]\nkind = \"singlet\"\nisomer_shift = 0.0\nwidth = 0.3\narea = 2.0e4\n"
       "[ghost]\nkind = \"singlet\"\nisomer_shift = { value = 2.5, min = 2.0, max = 3.0 }\nwidth = { value = 0.3, max = 1.0 }\n"
       "area = 5.0e3\n",
       "ghost.isomer_shift", "ghost.area"},
  };
  for (const Trap& t : traps) {
    SCOPED_TRACE(t.name);
    const ModelFitRequest request = t.pairTruth ? spectrum(pair, 29, 4.0) : spectrum(single, 31, 4.0);
    const SiteModel m = model(std::string("[background]\nbase_line = 5.0e5\n") + t.sites);
    const ModelFitOutcome o = fitSiteModel(m, request);
    ASSERT_EQ(o.status, ModelFitStatus::kConverged) << o.message;
    EXPECT_LT(o.reducedChiSquare, 1.25);
    for (const FittedValue& v : o.parameters) {
      if (v.fixed) continue;
      const bool expectUndetermined = v.name == t.undetermined || (std::string(t.name) == "a site that vanishes" &&
                                                                   v.name == "ghost.width");
      EXPECT_EQ(v.undetermined, expectUndetermined) << v.name;
      EXPECT_EQ(std::isfinite(v.error) && v.error > 0.0, !expectUndetermined) << v.name << " " << v.error;
      if (expectUndetermined) {
        EXPECT_TRUE(warned(o, v.name + " is not determined")) << v.name;
      }
      // A vanishing site's shift and width may wander to their bounds on the way.
      if (v.name == t.atBound || v.name.rfind("ghost.", 0) != 0) {
        EXPECT_EQ(v.atBound, v.name == t.atBound) << v.name;
      }
    }
    if (*t.atBound) {
      EXPECT_TRUE(warned(o, std::string(t.atBound) + " is at its lower bound 0"));
    }
    if (t.pairTruth) {  // NOLINT
      EXPECT_NEAR(value(o, "d.area").value, 4.0E4, 3.0 * value(o, "d.area").error);
      EXPECT_NEAR(value(o, "d.quadrupole_splitting").value, 1.2, 3.0 * value(o, "d.quadrupole_splitting").error);
    } else {
      EXPECT_NEAR(o.sites[0].area, 3.0E4, 3.0 * o.sites[0].areaError);
      EXPECT_TRUE(std::isfinite(o.sites[0].fractionError));
    }
  }
}

TEST(SiteTraps, NegativeAreasRefusedByDefaultAndAllowedWhenAsked) {
  // Truth: an emission line (a peak, a negative absorption area) beside an absorption line.
  auto truth = [](double v) { return 5.0E5 - 3.0E4 * lorentz(v, -1.0, 0.3) + 1.0E4 * lorentz(v, 1.0, 0.3); };
  const ModelFitRequest request = spectrum(truth, 41, 4.0);
  const std::string common = "[background]\nbase_line = 5.0e5\n[a]\nkind = \"singlet\"\nisomer_shift = -0.9\nwidth = 0.3\n"
                             "area = 2.0e4\n[e]\nkind = \"singlet\"\nisomer_shift = { value = 1.0, fixed = true }\n"
                             "width = { value = 0.3, fixed = true }\n";
  const ModelFitOutcome held = fitSiteModel(model(common + "area = 1.0e3\n"), request);
  ASSERT_EQ(held.status, ModelFitStatus::kConverged) << held.message;
  EXPECT_EQ(value(held, "e.area").value, 0.0);
  EXPECT_TRUE(value(held, "e.area").atBound);
  EXPECT_TRUE(warned(held, "e.area is at its lower bound 0"));
  EXPECT_TRUE(warned(held, "is improbable"));  // the peak is left in the residuals
  EXPECT_LT(held.statistics.chiSquareProbability, 1.0E-3);

  const ModelFitOutcome asked = fitSiteModel(model(common + "area = { value = 1.0e3, min = -1.0e5 }\n"), request);
  ASSERT_EQ(asked.status, ModelFitStatus::kConverged) << asked.message;
  const FittedValue& e = value(asked, "e.area");
  EXPECT_NEAR(e.value, -1.0E4, 3.0 * e.error);
  EXPECT_FALSE(e.atBound);
  EXPECT_TRUE(warned(asked, "site e has a negative area"));
  EXPECT_FALSE(warned(asked, "is improbable"));
  EXPECT_GT(asked.statistics.chiSquareProbability, 1.0E-3);
}

TEST(SiteTraps, MirroredTieCannotEscapeItsBound) {
  // b's width is a's mirrored (factor -1, offset 0.5); the data want a 0.8 wide, which would
  // make b negative. The tie bounds a so that b stays at its floor at most.
  auto truth = [](double v) { return 5.0E5 - 4.0E4 * lorentz(v, -1.0, 0.8) - 1.0E3 * lorentz(v, 1.5, 0.1); };
  const ModelFitRequest request = spectrum(truth, 43, 4.0);
  const SiteModel m = model(
      "[background]\nbase_line = 5.0e5\n[a]\nkind = \"singlet\"\nisomer_shift = -1.0\nwidth = 0.3\narea = 2.0e4\n"
      "[b]\nkind = \"singlet\"\nisomer_shift = 1.5\nwidth = { tie = \"a.width\", factor = -1.0, offset = 0.5 }\n"
      "area = 1.0e3\n");
  const ModelFitOutcome o = fitSiteModel(m, request);
  ASSERT_EQ(o.status, ModelFitStatus::kConverged) << o.message;
  const FittedValue &a = value(o, "a.width"), &b = value(o, "b.width");
  EXPECT_DOUBLE_EQ(a.value, 0.5 - 1.0E-4);
  EXPECT_TRUE(a.atBound);
  EXPECT_NEAR(b.value, 1.0E-4, 1E-12);
  EXPECT_TRUE(warned(o, "a.width is at its upper bound"));
}

}  // namespace
}  // namespace qfv::sites
