// A joint fit of one spectrum is the ordinary site-model fit for every kind of site and for a
// thick absorber: the demo foil prepared as qfv fit prepares it, fitted both ways.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>

#include "fit/joint/joint_fit.h"
#include "fit/joint/series_channels.h"
#include "fit/sites/model_file.h"
#include "fit/sites/site_fit.h"
#include "io/unit.h"
#include "job/spectrum_job.h"

namespace qfv {
namespace {

std::string demoFile(const std::string& name) {
  std::string text;
  EXPECT_TRUE(io::readWholeFile(std::string(QFV_SOURCE_DIR) + "/examples/demo/" + name, text)) << name;
  return text;
}

// The foil folded and calibrated as --fold auto --calibrate linear:0.03125,256.5 leave it.
joint::JointSpectrum preparedFoil() {
  batch::FitSettings s;
  s.fold = batch::FoldMode::kAuto;
  s.calibration = batch::CalibrationKind::kLinear;
  s.calibrationValue = "0.03125";
  s.calibrationCentre = "256.5";
  s.siteModel = std::make_shared<const sites::SiteModel>(sites::readModelText(demoFile("MODELS/FESEXT.toml")).model);
  const batch::SeriesInputs inputs = batch::prepareSeries(s, nullptr);
  batch::SpectrumRequest request;
  request.path = std::string(QFV_SOURCE_DIR) + "/examples/demo/SPECTRA/FE-FOIL.ASC";
  request.prepareOnly = true;
  auto session = std::make_unique<Session>();
  ConvertedModel asRead;
  const batch::SpectrumOutcome o = batch::runSpectrumJob(*session, asRead, s, inputs, request);
  EXPECT_EQ(o.status, batch::FitStatus::kConverged) << o.message;
  joint::JointSpectrum spectrum;
  spectrum.name = "FE-FOIL.ASC";
  joint::channelsFromSession(*session, spectrum);
  return spectrum;
}

TEST(JointKinds, OneSpectrumGivesTheOrdinaryFitOfEveryKind) {
  const joint::JointSpectrum foil = preparedFoil();
  ASSERT_GT(foil.counts.size(), 400u);
  const std::string head = "[background]\nbase_line = 2.0e6\n";
  struct Case {
    const char* name;
    std::string model;
  };
  const Case cases[] = {
      {"sextet", demoFile("MODELS/FESEXT.toml")},
      {"thick absorber", demoFile("MODELS/THICK.toml")},
      {"tied values", head + "[fe]\nkind = \"sextet\"\nisomer_shift = 0.0\nhyperfine_field = 33.0\nwidth = 0.25\n"
                             "area = 1.9e5\nquadrupole_shift = { tie = \"fe.isomer_shift\", factor = -0.5, offset = 0.01 }\n"
                             "area_ratio = { tie = \"fe.width\", factor = 8.0 }\n"},
      {"voigt sextet", head + "[fe]\nkind = \"sextet\"\nisomer_shift = 0.0\nhyperfine_field = 33.0\nwidth = 0.25\n"
                              "area = 1.9e5\nsigma = { value = 0.03, fixed = true }\n"},
      {"hamiltonian", head + "[fe]\nkind = \"hamiltonian\"\nisomer_shift = 0.0\nhyperfine_field = 33.0\n"
                             "quadrupole_splitting = { value = 0.0, fixed = true }\nwidth = 0.25\narea = 1.9e5\n"},
      {"relaxation", head + "[fe]\nkind = \"relaxation\"\nisomer_shift = 0.0\nhyperfine_field = 33.0\nwidth = 0.25\n"
                            "area = 1.9e5\nrate = { value = 0.01, min = 0.0 }\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const sites::ModelRead read = sites::readModelText(c.model);
    ASSERT_TRUE(read.ok) << read.message;
    sites::ModelFitRequest plain;
    plain.velocity = foil.velocity;
    plain.counts = foil.counts;
    plain.weights = foil.weights;
    const sites::ModelFitOutcome expected = sites::fitSiteModel(read.model, plain);
    ASSERT_EQ(expected.status, sites::ModelFitStatus::kConverged) << expected.message << " " << expected.iterations;
    joint::JointRequest request;
    request.spectra = {foil};
    const joint::JointOutcome o = joint::fitJoint(read.model, joint::JointLaws{}, request);
    ASSERT_EQ(o.status, joint::JointStatus::kConverged) << o.message;
    EXPECT_NEAR(o.chiSquare, expected.chiSquare, 1.0E-6 * expected.chiSquare);
    for (size_t p = 0; p < expected.parameters.size(); ++p) {
      const sites::FittedValue& a = o.spectra[0].parameters[p];
      const sites::FittedValue& b = expected.parameters[p];
      if (b.fixed) continue;
      EXPECT_NEAR(a.value, b.value, 1.0E-3 * b.error) << b.name;
      EXPECT_NEAR(a.error, b.error, 1.0E-3 * b.error) << b.name;
    }
  }
}

}  // namespace
}  // namespace qfv
