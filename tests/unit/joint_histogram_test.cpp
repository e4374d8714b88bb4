// Histogram distributions in joint fits: each spectrum's bins its own, solved by its own
// non-negative step; against the fit of one spectrum, and a shared value of a seeded series.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "fit/joint/joint_fit.h"
#include "fit/joint/joint_model.h"
#include "tests/support/site_spectra.h"

namespace qfv::joint {
namespace {

using sites::test::doubletDip;
using sites::test::kPi;
using sites::test::model;
using sites::test::sextetDip;
using sites::test::value;

// A field distribution, P(B) Gaussian at `field` T with sigma 3 T on the grid's 1 T bins,
// beside a doublet at 0.35 mm/s split by 0.8 mm/s.
double truth(double v, double field) {
  double dip = 0.0;
  for (int k = 0; k < 25; ++k) {
    const double b = 15.0 + k;
    const double p = std::exp(-0.5 * (b - field) * (b - field) / 9.0) / (3.0 * std::sqrt(2.0 * kPi));
    dip += p * sextetDip(v, 0.1, b, 0.0, 0.25, 3.0E5);
  }
  return 1.0E6 - dip - doubletDip(v, 0.35, 0.8, 0.3, 6.0E4);
}

const char* const kModel = R"(
[background]
base_line = 1.0e6
[dist]
kind = "field_distribution"
min = 15.0
max = 39.0
bins = 25
smoothing = 0.3
isomer_shift = 0.0
width = { value = 0.25, fixed = true }
[para]
kind = "doublet"
isomer_shift = 0.3
quadrupole_splitting = 0.7
width = 0.3
area = 5.0e4
)";

JointSpectrum spectrumOf(const sites::ModelFitRequest& r, const std::string& name) {
  JointSpectrum s;
  s.name = name;
  s.velocity = r.velocity;
  s.counts = r.counts;
  s.weights = r.weights;
  return s;
}

TEST(JointHistogram, OneSpectrumGivesTheOrdinaryFit) {
  const sites::SiteModel m = model(kModel);
  const sites::ModelFitRequest r = sites::test::spectrum([](double v) { return truth(v, 27.0); }, 11);
  const sites::ModelFitOutcome plain = sites::fitSiteModel(m, r);
  ASSERT_EQ(plain.status, sites::ModelFitStatus::kConverged) << plain.message;
  JointRequest request;
  request.spectra = {spectrumOf(r, "S")};
  const JointOutcome o = fitJoint(m, JointLaws{}, request);
  ASSERT_EQ(o.status, JointStatus::kConverged) << o.message;
  ASSERT_EQ(o.spectra.size(), 1u);
  const JointSpectrumResult& s = o.spectra[0];
  EXPECT_NEAR(o.chiSquare, plain.chiSquare, 1e-5 * plain.chiSquare);
  EXPECT_NEAR(o.reducedChiSquare, plain.reducedChiSquare, 1e-4 * plain.reducedChiSquare);
  EXPECT_NEAR(s.degreesOfFreedom, plain.degreesOfFreedom, 0.01);
  // Values within a small part of their errors, errors within a few per cent of each other.
  auto same = [](const char* what, double a, double ea, double b, double eb) {
    EXPECT_NEAR(a, b, 0.05 * eb) << what;
    EXPECT_NEAR(ea, eb, 0.03 * eb) << what;
  };
  for (size_t p = 0; p < plain.parameters.size(); ++p) {
    const sites::FittedValue &j = s.parameters[p], &q = plain.parameters[p];
    EXPECT_EQ(j.fixed, q.fixed) << q.name;
    if (!q.fixed) same(q.name.c_str(), j.value, j.error, q.value, q.error);
  }
  ASSERT_EQ(s.distributions.size(), 1u);
  const sites::DistributionResult &dj = s.distributions[0], &dq = plain.distributions[0];
  same("mean", dj.mean, dj.meanError, dq.mean, dq.meanError);
  same("sigma", dj.sigma, dj.sigmaError, dq.sigma, dq.sigmaError);
  same("area", dj.area, dj.areaError, dq.area, dq.areaError);
  ASSERT_EQ(dj.bins.size(), dq.bins.size());
  for (size_t k = 0; k < dq.bins.size(); ++k)
    EXPECT_NEAR(dj.bins[k].probability, dq.bins[k].probability, 0.05 * dq.bins[k].error + 1e-9) << k;
  for (size_t k = 0; k < plain.sites.size(); ++k) {
    same("site area", s.sites[k].area, s.sites[k].areaError, plain.sites[k].area, plain.sites[k].areaError);
    same("site fraction", s.sites[k].fraction, s.sites[k].fractionError, plain.sites[k].fraction, plain.sites[k].fractionError);
  }
}

TEST(JointHistogram, SeriesSharesTheDoubletWithErrorsOneOverTheRootOfTheSpectra) {
  // Each spectrum its own distribution (the mean field moves), the doublet's values one for all.
  const std::string text = std::string(kModel) + "[joint]\nshared = [\"para.isomer_shift\", \"para.quadrupole_splitting\"]\n";
  const sites::SiteModel m = model(text);
  const JointRead laws = readJointText(text, m);
  ASSERT_TRUE(laws.ok) << laws.message;
  constexpr int kSpectra = 6;
  JointRequest request;
  request.threads = 3;
  double singleError = 0.0;
  for (int k = 0; k < kSpectra; ++k) {
    const double field = 24.0 + k;
    const sites::ModelFitRequest r = sites::test::spectrum([&](double v) { return truth(v, field); }, 300 + static_cast<uint64_t>(k));
    request.spectra.push_back(spectrumOf(r, "S" + std::to_string(k)));
    const sites::ModelFitOutcome one = sites::fitSiteModel(m, r);
    ASSERT_EQ(one.status, sites::ModelFitStatus::kConverged) << one.message;
    singleError += value(one, "para.quadrupole_splitting").error / kSpectra;
  }
  const JointOutcome o = fitJoint(m, laws.laws, request);
  ASSERT_EQ(o.status, JointStatus::kConverged) << o.message;
  ASSERT_EQ(o.values.size(), 2u);
  const double truths[] = {0.35, 0.8};
  for (size_t v = 0; v < 2; ++v) {
    ASSERT_GT(o.values[v].error, 0.0) << o.values[v].name;
    EXPECT_LT(std::fabs(o.values[v].value - truths[v]), 3.0 * o.values[v].error) << o.values[v].name;
  }
  EXPECT_NEAR(o.values[1].error * std::sqrt(kSpectra) / singleError, 1.0, 0.2);
  // Each spectrum keeps its own distribution: its mean near its own field.
  for (int k = 0; k < kSpectra; ++k) {
    const sites::DistributionResult& d = o.spectra[static_cast<size_t>(k)].distributions.at(0);
    EXPECT_LT(std::fabs(d.mean - (24.0 + k)), 3.0 * d.meanError + 0.3) << k;
    // A bin left empty has no spread: its row of the covariance is zero.
  }
  const std::vector<double>& a = o.spectra[0].amplitudes;
  ASSERT_EQ(a.size(), 25u);
}

}  // namespace
}  // namespace qfv::joint
