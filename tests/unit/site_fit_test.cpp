// The site-model fit on synthetic spectra with known truth: values and errors, ties, bounds
// and fixed values, and hyperfine-field distributions recovered by both descriptions.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <thread>

#include "fit/sites/model_file.h"
#include "dialogs/working_forms.h"
#include "fit/sites/site_fit.h"
#include "fit/sites/site_lines.h"
#include "tests/support/fit_fixtures.h"
#include "tests/support/site_spectra.h"

namespace qfv::sites {
namespace {

using namespace test;

// Within k standard errors of the truth.
void expectNear(const FittedValue& v, double truth, double k = 3.0) {
  EXPECT_TRUE(std::isfinite(v.error) && v.error > 0.0) << v.name << " error " << v.error;
  EXPECT_NEAR(v.value, truth, k * v.error) << v.name;
}

TEST(SiteFit, GaussianFieldDistributionRecoveredByHistogramAndComponents) {
  // Truth: P(B) Gaussian at 27 T with sigma 3 T, integrated on a fine grid of sharp sextets,
  // plus a doublet.
  const double base = 1.0E6;
  auto truth = [&](double v) {
    double dip = 0.0;
    const int steps = 1200;
    for (int k = 0; k <= steps; ++k) {
      const double b = 9.0 + 36.0 * k / steps;
      const double p = std::exp(-0.5 * (b - 27.0) * (b - 27.0) / 9.0) / (3.0 * std::sqrt(2.0 * kPi)) * 36.0 / steps;
      dip += p * sextetDip(v, 0.1, b, 0.0, 0.25, 3.0E5);
    }
    return base - dip - doubletDip(v, 0.35, 0.8, 0.3, 6.0E4);
  };
  const ModelFitRequest request = spectrum(truth, 1901);
  const std::string common = R"(
[background]
base_line = 1.0e6
[para]
kind = "doublet"
isomer_shift = 0.3
quadrupole_splitting = 0.7
width = 0.3
area = 5.0e4
)";
  struct Case {
    const char* name;
    std::string site;
  };
  const Case cases[] = {
      {"histogram", R"(
[dist]
kind = "field_distribution"
min = 10.0
max = 45.0
bins = 60
smoothing = 0.3
isomer_shift = 0.0
width = { value = 0.25, fixed = true }
)"},
      {"components", R"(
[dist]
kind = "field_distribution"
components = 1
mean = [25.0]
sigma = [2.0]
area = [2.0e5]
isomer_shift = 0.0
width = { value = 0.25, fixed = true }
)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const SiteModel m = model(common + c.site);
    const ModelFitOutcome o = fitSiteModel(m, request);
    ASSERT_EQ(o.status, ModelFitStatus::kConverged) << o.message;
    ASSERT_EQ(o.distributions.size(), 1u);
    const DistributionResult& d = o.distributions[0];
    EXPECT_NEAR(d.mean, 27.0, 3.0 * d.meanError);
    EXPECT_NEAR(d.sigma, 3.0, 3.0 * d.sigmaError);
    EXPECT_NEAR(d.area, 3.0E5, 3.0 * d.areaError);
    expectNear(value(o, "para.isomer_shift"), 0.35);
    expectNear(value(o, "para.quadrupole_splitting"), 0.8);
    expectNear(value(o, "dist.isomer_shift"), 0.1);
    EXPECT_LT(o.reducedChiSquare, 1.3);
    // The sites' areas: the distribution's whole, shares of the sum, near the truth.
    ASSERT_EQ(o.sites.size(), 2u);
    EXPECT_DOUBLE_EQ(o.sites[1].area, d.area);
    EXPECT_NEAR(o.sites[0].fraction + o.sites[1].fraction, 1.0, 1E-12);
    EXPECT_NEAR(o.sites[1].fraction, 3.0E5 / 3.6E5, 3.0 * o.sites[1].fractionError);
    // Two sites: one fraction is one less the other, so their errors are the same.
    EXPECT_NEAR(o.sites[0].fractionError, o.sites[1].fractionError, 1E-9);
    // The density per tesla integrates to one (trapezoids; a histogram's bins are its steps).
    ASSERT_GT(d.density.size(), 2u);
    double integral = 0.0, peak = 0.0;
    for (size_t k = 0; k + 1 < d.density.size(); ++k)
      integral += 0.5 * (d.density[k].probability + d.density[k + 1].probability) * (d.density[k + 1].centre - d.density[k].centre);
    for (const BinValue& b : d.density) {
      peak = std::max(peak, b.probability);
      EXPECT_TRUE(std::isfinite(b.error) && b.error >= 0.0);
    }
    EXPECT_NEAR(integral, 1.0, 0.02);
    EXPECT_NEAR(peak, 1.0 / (3.0 * std::sqrt(2.0 * kPi)), 0.012);
    // The curves of the parts add up to the fitted model at every channel.
    const SiteCurves curves = siteModelCurves(m, o.freeValues, o.amplitudes, request.velocity);
    for (size_t i = 0; i < request.velocity.size(); i += 17) {
      EXPECT_NEAR(curves.model[i], o.curve[i], 1E-6 * base);
      EXPECT_NEAR(curves.background[i] + curves.sites[0][i] + curves.sites[1][i], curves.model[i], 1E-6);
    }
  }
}

TEST(SiteFit, TiesBoundsAndFixedValues) {
  // Truth: a doublet and a singlet 0.8 mm/s below it with half its area and its width.
  auto truth = [](double v) {
    return 5.0E5 - doubletDip(v, 0.3, 1.0, 0.3, 4.0E4) - 2.0E4 * lorentz(v, -0.5, 0.3);
  };
  const ModelFitRequest request = spectrum(truth, 7, 4.0);
  const std::string sites = R"(
[d]
kind = "doublet"
isomer_shift = 0.2
quadrupole_splitting = { value = 0.8, min = 0.5, max = SPLITMAX }
width = 0.25
area = 3.0e4
[s]
kind = "singlet"
isomer_shift = { tie = "d.isomer_shift", offset = -0.8 }
width = "d.width"
area = { tie = "d.area", factor = 0.5 }
)";
  auto withMax = [&](const char* max) {
    std::string t = sites;
    t.replace(t.find("SPLITMAX"), 8, max);
    return t;
  };

  // Free splitting, base line fixed at its true value.
  const ModelFitOutcome free = fitSiteModel(model("[background]\nbase_line = { value = 5.0e5, fixed = true }\n" + withMax("2.0")), request);
  ASSERT_EQ(free.status, ModelFitStatus::kConverged) << free.message;
  const FittedValue &base = value(free, "background.base_line"), &dShift = value(free, "d.isomer_shift"),
                    &dWidth = value(free, "d.width"), &dArea = value(free, "d.area");
  EXPECT_TRUE(base.fixed);
  EXPECT_EQ(base.value, 5.0E5);
  expectNear(dShift, 0.3);
  expectNear(value(free, "d.quadrupole_splitting"), 1.0);
  expectNear(dWidth, 0.3);
  expectNear(dArea, 4.0E4);
  // A tied value follows its target exactly, its error scaled by the factor.
  const FittedValue &sShift = value(free, "s.isomer_shift"), &sWidth = value(free, "s.width"), &sArea = value(free, "s.area");
  EXPECT_TRUE(sShift.tied && !sShift.fixed);
  EXPECT_DOUBLE_EQ(sShift.value, dShift.value - 0.8);
  EXPECT_DOUBLE_EQ(sShift.error, dShift.error);
  EXPECT_DOUBLE_EQ(sWidth.value, dWidth.value);
  EXPECT_DOUBLE_EQ(sArea.value, 0.5 * dArea.value);
  EXPECT_DOUBLE_EQ(sArea.error, 0.5 * dArea.error);
  // Four free values (the doublet's); the tied and fixed ones take no degree of freedom.
  EXPECT_DOUBLE_EQ(free.degreesOfFreedom, 508.0);

  // A bound below the true splitting holds the fit at the bound.
  const ModelFitOutcome bounded = fitSiteModel(model("[background]\nbase_line = 5.0e5\n" + withMax("0.9")), request);
  ASSERT_EQ(bounded.status, ModelFitStatus::kConverged) << bounded.message;
  EXPECT_EQ(value(bounded, "d.quadrupole_splitting").value, 0.9);
  EXPECT_GT(bounded.chiSquare, free.chiSquare + 100.0);
}

// The fitter keeps its storage on its thread from fit to fit: a sextet fitted after a histogram
// fit of another size, and on a thread that has fitted nothing, comes out the same to the bit.
TEST(SiteFit, AFitIsTheSameAfterOthersOfOtherSizesAndOnAFreshThread) {
  auto sextetTruth = [](double v) { return 1.0E6 - sextetDip(v, 0.1, 33.0, 0.02, 0.3, 2.0E5); };
  const ModelFitRequest sextetRequest = spectrum(sextetTruth, 11);
  const SiteModel sextet = model(R"(
[background]
base_line = 1.0e6
[iron]
kind = "sextet"
isomer_shift = 0.05
hyperfine_field = 32.5
quadrupole_shift = 0.0
width = 0.28
area = 1.8e5
)");
  // Another fit between: a histogram and a doublet, on fewer channels, through the stored columns.
  ModelFitRequest shorter = spectrum([](double v) { return 1.0E6 - doubletDip(v, 0.3, 0.8, 0.3, 6.0E4); }, 12);
  for (std::vector<double>* x : {&shorter.velocity, &shorter.counts, &shorter.weights}) x->resize(300);
  const SiteModel other = model(R"(
[background]
base_line = 1.0e6
[para]
kind = "doublet"
isomer_shift = 0.3
quadrupole_splitting = 0.7
width = 0.3
area = 5.0e4
[dist]
kind = "field_distribution"
min = 10.0
max = 45.0
bins = 12
smoothing = 0.3
isomer_shift = 0.0
width = { value = 0.25, fixed = true }
)");
  ModelFitOutcome fresh;
  std::thread([&] { fresh = fitSiteModel(sextet, sextetRequest); }).join();
  const ModelFitOutcome first = fitSiteModel(sextet, sextetRequest);
  const ModelFitOutcome between = fitSiteModel(other, shorter);
  const ModelFitOutcome again = fitSiteModel(sextet, sextetRequest);
  ASSERT_EQ(first.status, ModelFitStatus::kConverged) << first.message;
  EXPECT_NE(between.status, ModelFitStatus::kFailed) << between.message;
  for (const ModelFitOutcome* o : {static_cast<const ModelFitOutcome*>(&fresh), &again}) {
    EXPECT_EQ(o->status, first.status);
    EXPECT_EQ(o->iterations, first.iterations);
    EXPECT_EQ(o->chiSquare, first.chiSquare);
    EXPECT_EQ(o->freeValues, first.freeValues);
    EXPECT_EQ(o->covariance, first.covariance);
    EXPECT_EQ(o->curve, first.curve);
    EXPECT_EQ(o->statistics.runs, first.statistics.runs);
  }
}

}  // namespace
}  // namespace qfv::sites
