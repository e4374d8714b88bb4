// Errors beyond the covariance: bootstrap copies refitted, and the likelihood profile of one
// value, against the covariance errors of a well-determined fit and at a bound.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "fit/sites/site_errors.h"
#include "tests/support/site_spectra.h"

namespace qfv::sites {
namespace {

using namespace test;

const char* const kPair = R"(
[background]
base_line = 5.0e5
[d]
kind = "doublet"
isomer_shift = 0.3
quadrupole_splitting = 1.0
width = 0.3
area = 3.0e4
[s]
kind = "singlet"
isomer_shift = -0.5
width = 0.3
area = 1.0e4
)";

double pairTruth(double v) { return 5.0E5 - doubletDip(v, 0.4, 1.2, 0.3, 4.0E4) - 2.0E4 * lorentz(v, -0.6, 0.3); }

TEST(SiteErrors, BootstrapScatterAgreesWithTheCovariance) {
  const ModelFitRequest request = spectrum(pairTruth, 61, 4.0);
  const SiteModel m = model(kPair);
  const ModelFitOutcome fit = fitSiteModel(m, request);
  ASSERT_EQ(fit.status, ModelFitStatus::kConverged) << fit.message;
  for (const BootstrapKind kind : {BootstrapKind::kParametric, BootstrapKind::kResidual}) {
    SCOPED_TRACE(kind == BootstrapKind::kParametric ? "parametric" : "residual");
    BootstrapRequest b;
    b.kind = kind;
    b.copies = 400;  // the scatter to about 3.5 %
    b.seed = 5;
    b.jobs = 4;
    const BootstrapOutcome o = bootstrapSiteModel(m, request, fit, b);
    EXPECT_EQ(o.copies, 400);
    EXPECT_EQ(o.failed, 0);
    size_t checked = 0;
    for (const FittedValue& v : fit.parameters) {
      if (v.fixed || v.tied) continue;
      const Spread& s = o.spreads[checked++];
      ASSERT_EQ(s.name, v.name);
      EXPECT_NEAR(s.scatter / v.error, 1.0, 0.1) << v.name;
      // For a value this well determined the 16 and 84 % points lie one error either side.
      EXPECT_NEAR((s.high - s.low) / (2.0 * v.error), 1.0, 0.15) << v.name;
      EXPECT_NEAR(0.5 * (s.high + s.low), v.value, 0.25 * v.error) << v.name;
    }
    EXPECT_EQ(checked, 8u);
    // Areas and fractions follow the values.
    EXPECT_EQ(o.spreads[checked + 1].name, "d fraction");
    EXPECT_NEAR(o.spreads[checked + 1].scatter / fit.sites[0].fractionError, 1.0, 0.1);
  }
}

TEST(SiteErrors, BootstrapDoesNotDependOnTheNumberOfThreads) {
  const ModelFitRequest request = spectrum(pairTruth, 62, 4.0);
  const SiteModel m = model(kPair);
  const ModelFitOutcome fit = fitSiteModel(m, request);
  BootstrapRequest b;
  b.copies = 24;
  b.jobs = 1;
  const BootstrapOutcome one = bootstrapSiteModel(m, request, fit, b);
  b.jobs = 5;
  const BootstrapOutcome five = bootstrapSiteModel(m, request, fit, b);
  ASSERT_EQ(one.spreads.size(), five.spreads.size());
  for (size_t k = 0; k < one.spreads.size(); ++k) {
    EXPECT_EQ(one.spreads[k].scatter, five.spreads[k].scatter) << one.spreads[k].name;
    EXPECT_EQ(one.spreads[k].low, five.spreads[k].low) << one.spreads[k].name;
  }
  int asked = 0;
  b.stopRequested = [&] { return ++asked > 3; };
  EXPECT_TRUE(bootstrapSiteModel(m, request, fit, b).stopped);
}

TEST(SiteErrors, ProfileIsTheCovarianceIntervalWhereThatHoldsAndStopsAtABound) {
  const ModelFitRequest request = spectrum(pairTruth, 63, 4.0);
  SiteModel m = model(kPair);
  const ModelFitOutcome fit = fitSiteModel(m, request);
  ASSERT_EQ(fit.status, ModelFitStatus::kConverged) << fit.message;
  for (const char* name : {"d.quadrupole_splitting", "s.area"}) {
    SCOPED_TRACE(name);
    int index = -1;
    for (size_t k = 0; k < m.parameters.size(); ++k)
      if (m.parameters[k].name == name) index = static_cast<int>(k);
    const ProfileOutcome p = profileSiteModel(m, request, fit, index);
    ASSERT_TRUE(p.message.empty()) << p.message;
    const FittedValue& v = value(fit, name);
    EXPECT_NEAR(p.high - v.value, v.error, 0.1 * v.error);
    EXPECT_NEAR(v.value - p.low, v.error, 0.1 * v.error);
    EXPECT_FALSE(p.lowAtBound || p.highAtBound);
    ASSERT_GE(p.points.size(), 3u);
    for (const ProfilePoint& q : p.points) EXPECT_GE(q.chiSquare, fit.chiSquare - 1E-6 * fit.chiSquare);
  }
  // A site of known position and width that is not in the spectrum, its area held at its
  // bound 0 by the fit: the profile runs from the bound to where chi-square has risen by one.
  std::string known = kPair;
  known.replace(known.find("isomer_shift = -0.5\nwidth = 0.3"), 31,
                "isomer_shift = { value = -0.6, fixed = true }\nwidth = { value = 0.3, fixed = true }");
  m = model(known);
  ModelFitRequest single;
  ModelFitOutcome weak;
  for (uint64_t seed = 64; seed < 96; ++seed) {
    single = spectrum([](double v) { return 5.0E5 - doubletDip(v, 0.4, 1.2, 0.3, 4.0E4); }, seed, 4.0);
    weak = fitSiteModel(m, single);
    if (value(weak, "s.area").atBound) break;
  }
  ASSERT_TRUE(value(weak, "s.area").atBound);
  int area = -1;
  for (size_t k = 0; k < m.parameters.size(); ++k)
    if (m.parameters[k].name == "s.area") area = static_cast<int>(k);
  const ProfileOutcome p = profileSiteModel(m, single, weak, area);
  EXPECT_TRUE(p.lowAtBound);
  EXPECT_EQ(p.low, 0.0);
  EXPECT_GT(p.high, 0.0);
  EXPECT_FALSE(p.highAtBound);
  // Refitted with the area fixed at the interval's end, chi-square has risen by one.
  SiteModel atHigh = m;
  atHigh.parameters[static_cast<size_t>(area)].value = p.high;
  atHigh.parameters[static_cast<size_t>(area)].fixed = true;
  EXPECT_NEAR(fitSiteModel(atHigh, single).chiSquare - weak.chiSquare, 1.0, 0.02);
}

}  // namespace
}  // namespace qfv::sites
