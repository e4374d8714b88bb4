// The hamiltonian and relaxation kinds and the thick absorber fitted back from their own noise-free
// curves from a displaced start: the analytic and difference derivatives must lead the fit home.
// (Their curves are checked against independent computations in the module's tests.)
#include <gtest/gtest.h>

#include <cmath>
#include <string>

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
