// The figures of a series: a joint fit's trend takes each spectrum's value with its error and
// draws the law through them; both kinds are written at the page's size.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "app/series_figures.h"
#include "fit/joint/debye.h"
#include "fit/sites/model_file.h"
#include "tests/support/png_file.h"
#include "tests/support/workspace.h"

namespace qfv::batch {
namespace {

const char* const kModel = R"(
[background]
base_line = 1.0e6
[fe]
kind = "doublet"
isomer_shift = 0.4
quadrupole_splitting = 0.7
width = 0.3
area = 1000
[joint]
shared = ["fe.width"]
[[joint.law]]
value = "fe.isomer_shift"
law = "debye_shift"
variable = "temperature"
theta = 400
)";

// A joint outcome as the fit leaves one: the law's values, and each spectrum's values from it.
struct Series {
  sites::SiteModel model;
  joint::JointLaws laws;
  joint::JointOutcome outcome;
  std::vector<std::string> files{"A.ASC", "B.ASC", "C.ASC"};
  std::vector<metadata::Values> metadata{{{"temperature", "4.2"}}, {{"temperature", "150"}}, {{"temperature", "300"}}};
};

Series series() {
  Series s;
  s.model = sites::readModelText(kModel).model;
  s.laws = joint::readJointText(kModel, s.model).laws;
  const double delta0 = 0.45, theta = 450.0, width = 0.28;
  s.outcome.values = {{"fe.width", "fe.width", joint::LawKind::kShared, "", width, 0.001, false},
                      {"fe.isomer_shift.delta0", "fe.isomer_shift", joint::LawKind::kDebyeShift, "temperature", delta0, 0.001, false},
                      {"fe.isomer_shift.theta_D", "fe.isomer_shift", joint::LawKind::kDebyeShift, "temperature", theta, 5.0, false}};
  for (const char* t : {"4.2", "150", "300"}) {
    joint::JointSpectrumResult r;
    for (const sites::Parameter& p : s.model.parameters) r.parameters.push_back({p.name, p.value, 0.0, true, false});
    r.parameters[1] = {"fe.isomer_shift", delta0 + joint::secondOrderDopplerShift(std::stod(t), theta).value, 0.002, false, false};
    r.parameters[3] = {"fe.width", width, 0.001, false, false};
    r.sites = {{"fe", 1000.0, 10.0, 1.0, 0.0}};
    s.outcome.spectra.push_back(r);
  }
  return s;
}

TEST(SeriesFigure, JointTrendHasEachValueWithItsErrorAndTheLawThroughThem) {
  const Series s = series();
  const JointTableInput in{s.model, s.laws, s.outcome, s.files, s.metadata};
  std::string problem;
  const SeriesFigure f = jointTrend(in, {"fe.isomer_shift", "fe.width", "fe_area"}, "temperature", problem);
  ASSERT_EQ(problem, "");
  ASSERT_EQ(f.panels.size(), 3u);
  const TrendPanel& shift = f.panels[0];
  ASSERT_EQ(shift.points.size(), 3u);
  for (size_t k = 0; k < 3; ++k) {
    EXPECT_EQ(shift.points[k].x, std::stod(s.metadata[k][0].second));
    EXPECT_EQ(shift.points[k].count, s.outcome.spectra[k].parameters[1].value);
    EXPECT_EQ(shift.points[k].error, 0.002);
  }
  // The law's curve runs from 0 K to the last temperature through the values.
  ASSERT_FALSE(shift.law.empty());
  EXPECT_EQ(shift.law.front().x, 0.0);
  EXPECT_EQ(shift.law.back().x, 300.0);
  EXPECT_NEAR(shift.law.back().y, shift.points[2].count, 1e-12);
  // A shared value's law is its one value; a site's area has none.
  for (const FigureXY& p : f.panels[1].law) EXPECT_EQ(p.y, 0.28);
  EXPECT_TRUE(f.panels[2].law.empty());
  EXPECT_EQ(f.panels[2].points[0].count, 1000.0);

  jointTrend(in, {"fe.shift"}, "temperature", problem);
  EXPECT_EQ(problem, "--trend fe.shift: the model has no such value (a value such as fe.isomer_shift, or SITE_area, SITE_fraction)");
  problem.clear();
  jointTrend(in, {"fe.width"}, "field", problem);
  EXPECT_EQ(problem, "--trend: A.ASC has no number for field");
  problem.clear();
  EXPECT_EQ(trendVariable({{{"sample", "x"}}}, "", "", problem), "");
  EXPECT_NE(problem.find("--trend needs a metadata variable"), std::string::npos);
}

// A series fitted spectrum by spectrum: a value with its error (none when fixed), a site's
// area or fraction by its column's name.
TEST(SeriesFigure, OutcomeTrendTakesValuesAndSitesByTheirColumnsNames) {
  const Series s = series();
  std::vector<SpectrumOutcome> outcomes(3);
  for (size_t k = 0; k < 3; ++k) {
    outcomes[k].status = FitStatus::kConverged;
    outcomes[k].values = {1.0 + static_cast<double>(k), 0.3};
    outcomes[k].errors = {0.1, 0.0};
    outcomes[k].fixed = {false, true};
    outcomes[k].details.sites = {{"fe", 100.0 * static_cast<double>(k + 1), 5.0, 0.25, 0.01, ""}};
  }
  outcomes[1].status = FitStatus::kError;
  std::string problem;
  const SeriesFigure f = outcomeTrend(s.files, {"shift", "width"}, {"fe"}, outcomes, s.metadata,
                                      {"shift", "width", "fe_area", "fe_fraction"}, "temperature", problem);
  ASSERT_EQ(problem, "");
  ASSERT_EQ(f.panels.size(), 4u);
  for (const TrendPanel& p : f.panels) {
    ASSERT_EQ(p.points.size(), 2u) << p.name;  // the spectrum that could not be fitted has no point
    EXPECT_EQ(p.points[1].x, 300.0);
  }
  EXPECT_EQ(f.panels[0].points[1].count, 3.0);
  EXPECT_EQ(f.panels[0].points[1].error, 0.1);
  EXPECT_TRUE(std::isnan(f.panels[1].points[0].error));
  EXPECT_EQ(f.panels[2].points[1].count, 300.0);
  EXPECT_EQ(f.panels[2].points[1].error, 5.0);
  EXPECT_EQ(f.panels[3].points[0].count, 0.25);
  EXPECT_EQ(f.panels[3].points[0].error, 0.01);
  outcomeTrend(s.files, {"shift"}, {"fe"}, outcomes, s.metadata, {"fe_areas"}, "temperature", problem);
  EXPECT_NE(problem.find("--trend fe_areas: no value of that name"), std::string::npos) << problem;
}

TEST(SeriesFigure, FilesAtThePagesSize) {
  const Series s = series();
  const JointTableInput in{s.model, s.laws, s.outcome, s.files, s.metadata};
  std::string problem, error;
  SeriesFigure trend = jointTrend(in, {"fe.isomer_shift", "fe.width"}, "temperature", problem);
  trend.page.heightPt = 5.0 * 72.0;
  joint::JointSpectrum spectrum;
  for (int i = 0; i < 64; ++i) {
    spectrum.velocity.push_back(-4.0 + 0.125 * i);
    spectrum.counts.push_back(1.0E6 - 1.0E4 * std::exp(-spectrum.velocity.back() * spectrum.velocity.back()));
    spectrum.weights.push_back(1.0E-6);
  }
  Series withCurves = s;
  for (joint::JointSpectrumResult& r : withCurves.outcome.spectra) r.curve = spectrum.counts;
  const JointTableInput curves{withCurves.model, withCurves.laws, withCurves.outcome, withCurves.files, withCurves.metadata};
  const SeriesFigure stack = jointStack(curves, {spectrum, spectrum, spectrum});
  ASSERT_EQ(stack.spectra.size(), 3u);
  EXPECT_EQ(stack.spectra[1].label, "B.ASC: temperature 150");
  test::Workspace ws;
  FigureFormats formats;
  formats.pdf = true;
  ASSERT_TRUE(writeSeriesFigureFiles(trend, ws.path("trend"), error, formats)) << error;
  ASSERT_TRUE(writeSeriesFigureFiles(stack, ws.path("stack"), error, formats)) << error;
  const test::Png t = test::readPng(ws.path("trend.png")), k = test::readPng(ws.path("stack.png"));
  ASSERT_TRUE(t.ok && k.ok);
  EXPECT_EQ(t.width, 1050);
  EXPECT_EQ(t.height, 1500);
  EXPECT_EQ(k.height, 975);
  int red = 0;
  for (size_t i = 0; i + 2 < t.rgb.size(); i += 3) red += t.rgb[i] > 150 && t.rgb[i + 1] < 60 && t.rgb[i + 2] < 60;
  EXPECT_GT(red, 1000);  // the laws
  EXPECT_NE(ws.read("stack.svg").find("<svg"), std::string::npos);
  EXPECT_EQ(ws.read("stack.pdf").rfind("%PDF", 0), 0u);
}

}  // namespace
}  // namespace qfv::batch
