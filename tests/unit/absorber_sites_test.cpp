// The hamiltonian and relaxation kinds and the thick absorber fitted back from their own noise-free
// curves from a displaced start (their derivatives must lead the fit home), and the Hamiltonian's
// slopes against differences of its lines.
// (Their curves are checked against independent computations in the module's tests.)
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "fit/sites/hyperfine.h"
#include "fit/sites/model_file.h"
#include "fit/sites/site_fit.h"

namespace qfv::sites {
namespace {

struct Case {
  const char* name;
  const char* model;
  std::vector<std::pair<const char*, double>> displaced;  // value name, start
};

class SitesFittedHome : public ::testing::TestWithParam<Case> {};

TEST_P(SitesFittedHome, FromADisplacedStart) {
  const Case& c = GetParam();
  const ModelRead read = readModelText(c.model);
  ASSERT_TRUE(read.ok) << read.line << ": " << read.message;
  const SiteModel& model = read.model;
  ModelFitRequest request;
  for (int i = 0; i < 400; ++i) request.velocity.push_back(-9.0 + 18.0 * i / 399.0);
  request.counts = siteModelCurve(model, {}, request.velocity);
  for (double y : request.counts) request.weights.push_back(1.0 / y);
  for (const Parameter& p : model.parameters) request.start.push_back(p.value);
  for (const auto& [name, start] : c.displaced) {
    bool found = false;
    for (size_t k = 0; k < model.parameters.size(); ++k)
      if (model.parameters[k].name == name) request.start[k] = start, found = true;
    ASSERT_TRUE(found) << name;
  }
  const ModelFitOutcome o = fitSiteModel(model, request);
  ASSERT_EQ(o.status, ModelFitStatus::kConverged) << o.message;
  EXPECT_LT(o.chiSquare, 1.0E-6);
  for (size_t k = 0; k < model.parameters.size(); ++k) {
    const double truth = model.parameters[k].value;
    EXPECT_NEAR(o.parameters[k].value, truth, 1.0E-4 * std::max(1.0, std::fabs(truth))) << o.parameters[k].name;
  }
}

// The slopes through the eigenvectors against central differences of the lines themselves.
TEST(HyperfineSlopes, MatchCentralDifferences) {
  struct Point {
    const char* name;
    HyperfineValues v;
  };
  const Point points[] = {
      {"powder, combined", {10.0, 2.5, 0.0, 60.0, 0.0, false, 0.0, 0.0}},
      {"powder, asymmetric, oblique", {18.0, -1.8, 0.6, 40.0, 70.0, false, 0.0, 0.0}},
      {"crystal, combined", {8.0, 2.0, 0.3, 50.0, 20.0, true, 30.0, 110.0}},
      {"crystal, weak gradient", {33.0, 0.1, 0.8, 25.0, 140.0, true, 70.0, 15.0}},
  };
  std::array<bool, kHfVariables> all;
  all.fill(true);
  for (const Point& p : points) {
    HyperfineSlopes slopes;
    hyperfineLines(p.v, &slopes, all);
    for (int var = 0; var < kHfVariables; ++var) {
      HyperfineValues up = p.v, down = p.v;
      double* u[] = {&up.fieldTesla, &up.splittingMmPerS, &up.eta, &up.thetaDegrees, &up.phiDegrees,
                     &up.gammaThetaDegrees, &up.gammaPhiDegrees};
      double* d[] = {&down.fieldTesla, &down.splittingMmPerS, &down.eta, &down.thetaDegrees, &down.phiDegrees,
                     &down.gammaThetaDegrees, &down.gammaPhiDegrees};
      const double h = var <= kHfEta ? 1.0E-5 : 1.0E-3;
      *u[var] += h;
      *d[var] -= h;
      const auto a = hyperfineLines(up), b = hyperfineLines(down);
      for (size_t l = 0; l < 8; ++l) {
        const double position = (a[l].positionMmPerS - b[l].positionMmPerS) / (2.0 * h);
        const double strength = (a[l].strength - b[l].strength) / (2.0 * h);
        EXPECT_NEAR(slopes.position[var][l], position, 1.0E-6 * std::max(1.0, std::fabs(position))) << p.name << " " << var << " " << l;
        EXPECT_NEAR(slopes.strength[var][l], strength, 1.0E-6 * std::max(1.0, std::fabs(strength))) << p.name << " " << var << " " << l;
      }
    }
  }
}

INSTANTIATE_TEST_SUITE_P(
    Kinds, SitesFittedHome,
    ::testing::Values(
        Case{"HamiltonianCrystalVoigt",
             "[background]\nbase_line = 1e6\n[s]\nkind = \"hamiltonian\"\nisomer_shift = 0.3\nhyperfine_field = 12\n"
             "quadrupole_splitting = -2.0\nasymmetry = 0.4\ntheta = 50\nphi = 30\ngamma_theta = { value = 20, fixed = true }\n"
             "gamma_phi = { value = 10, fixed = true }\nwidth = 0.3\nsigma = 0.05\narea = 1e5\n",
             {{"s.hyperfine_field", 12.5}, {"s.quadrupole_splitting", -1.9}, {"s.theta", 45}, {"s.asymmetry", 0.3}}},
        Case{"Relaxation",
             "[background]\nbase_line = 1e6\n[r]\nkind = \"relaxation\"\nisomer_shift = 0.35\nhyperfine_field = 45\n"
             "quadrupole_shift = -0.1\nwidth = 0.3\narea = 1e5\nrate = 2e8\n",
             {{"r.rate", 1.5e8}, {"r.hyperfine_field", 44}, {"r.width", 0.33}}},
        Case{"ThickTwoSites",
             "[background]\nbase_line = 1e6\n[absorber]\neffective_thickness = 6\nsource_fraction = 0.75\n"
             "source_width = 0.13\n[iron]\nkind = \"sextet\"\nisomer_shift = 0\nhyperfine_field = 33\nwidth = 0.25\n"
             "area = { value = 1, fixed = true }\n[para]\nkind = \"doublet\"\nisomer_shift = 0.4\n"
             "quadrupole_splitting = 0.8\nwidth = 0.3\narea = 0.5\n",
             {{"absorber.effective_thickness", 5}, {"absorber.source_fraction", 0.7}, {"absorber.source_width", 0.12},
              {"para.area", 0.6}, {"iron.hyperfine_field", 32.8}}}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace qfv::sites
