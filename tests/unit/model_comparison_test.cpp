// Choosing between models by their fits to seeded noise copies: the preferred model is the
// one the spectrum holds, the F-test against a chi-square drop by hand.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "fit/sites/model_comparison.h"
#include "tests/support/site_spectra.h"

namespace qfv::sites {
namespace {

using namespace test;

ComparedFit compared(const std::string& name, const ModelFitOutcome& o) {
  return {name, o.status == ModelFitStatus::kConverged, o.chiSquare, o.degreesOfFreedom, o.statistics};
}

TEST(ModelComparison, PrefersTheModelTheSpectrumHoldsInNearlyEveryCopy) {
  const std::string base = "[background]\nbase_line = 5.0e5\n";
  const SiteModel singlet = model(base + "[a]\nkind = \"singlet\"\nisomer_shift = 0.2\nwidth = 0.4\narea = 3.0e4\n");
  const SiteModel doublet = model(base + "[a]\nkind = \"doublet\"\nisomer_shift = 0.2\nquadrupole_splitting = 0.5\n"
                                         "width = 0.3\narea = 3.0e4\n");
  const SiteModel twoSinglets = model(base + "[a]\nkind = \"singlet\"\nisomer_shift = 0.2\nwidth = 0.4\narea = 3.0e4\n"
                                             "[b]\nkind = \"singlet\"\nisomer_shift = { value = 1.0, min = -3.0, max = 3.0 }\n"
                                             "width = { value = 0.3, max = 2.0 }\narea = 3.0e3\n");
  constexpr int kCopies = 100;
  int doubletChosen = 0, oneSiteChosen = 0;
  for (int c = 0; c < kCopies; ++c) {
    const uint64_t seed = 9000 + static_cast<uint64_t>(c);
    const ModelFitRequest pair = spectrum([](double v) { return 5.0E5 - doubletDip(v, 0.3, 0.6, 0.3, 3.0E4); }, seed, 4.0);
    const Comparison a = compareFits({compared("singlet", fitSiteModel(singlet, pair)), compared("doublet", fitSiteModel(doublet, pair))});
    doubletChosen += a.preferred == 1;
    const ModelFitRequest one = spectrum([](double v) { return 5.0E5 - 3.0E4 * lorentz(v, 0.3, 0.3); }, seed, 4.0);
    const Comparison b = compareFits({compared("one", fitSiteModel(singlet, one)), compared("two", fitSiteModel(twoSinglets, one))});
    oneSiteChosen += b.preferred == 0;
  }
  EXPECT_GE(doubletChosen, 95);
  EXPECT_GE(oneSiteChosen, 95);
  std::printf("doublet chosen %d, one site chosen %d of %d\n", doubletChosen, oneSiteChosen, kCopies);
}

TEST(ModelComparison, DeltasAndTheFTestByHand) {
  FitStatistics s1, s2;
  setInformationCriteria(s1, 560.0, 4.0, 512.0);
  setInformationCriteria(s2, 500.0, 6.0, 512.0);
  const Comparison c = compareFits({{"a", true, 560.0, 508.0, s1}, {"b", true, 500.0, 506.0, s2}, {"c", false, 0, 0, {}}});
  EXPECT_EQ(c.preferred, 1);
  EXPECT_DOUBLE_EQ(c.rows[1].deltaAic, 0.0);
  EXPECT_DOUBLE_EQ(c.rows[0].deltaAic, 560.0 + 8.0 - 512.0);
  EXPECT_NEAR(c.rows[0].deltaBic, 60.0 - 2.0 * std::log(512.0), 1E-9);
  EXPECT_EQ(c.rows[0].fProbability, -1.0);
  // F = (60 / 2) / (500 / 506) = 30.36; scipy.stats.f.sf(30.36, 2, 506) = 3.5305e-13
  EXPECT_NEAR(std::log10(c.rows[1].fProbability), std::log10(3.530532912450927e-13), 1E-6);
  EXPECT_TRUE(std::isnan(c.rows[2].deltaBic));
  // Weights over the fitted models only: exp(-56 / 2) = 6.9144001069402e-13 against 1.
  EXPECT_NEAR(c.rows[0].aicWeight, 6.9144001069402e-13 / (1.0 + 6.9144001069402e-13), 1E-24);
  EXPECT_NEAR(c.rows[1].aicWeight + c.rows[0].aicWeight, 1.0, 1E-15);
  EXPECT_TRUE(std::isnan(c.rows[2].aicWeight) && std::isnan(c.rows[2].aiccWeight) && std::isnan(c.rows[2].bicWeight));
}

}  // namespace
}  // namespace qfv::sites
