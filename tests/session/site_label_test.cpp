// A site's label (the model file's label, or a T-matrix site's from the options) names it in the
// figure's legend, on the line and in the document; the site keeps its name everywhere else.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "app/fit_json.h"
#include "app/fit_output.h"
#include "fit/sites/model_file.h"
#include "io/unit.h"
#include "job/spectrum_job.h"

namespace qfv {
namespace {

std::string demoFile(const std::string& name) {
  std::string text;
  EXPECT_TRUE(io::readWholeFile(std::string(QFV_SOURCE_DIR) + "/examples/demo/" + name, text)) << name;
  return text;
}

const char* const kLabel = "\u03b1-Fe (bcc), Fe\u00b3\u207a";

TEST(SiteLabel, NamesTheSiteInTheLegendTheLineAndTheDocument) {
  for (const bool siteModel : {false, true}) {
    SCOPED_TRACE(siteModel ? "site model" : "T-matrix");
    batch::FitSettings s;
    s.fold = batch::FoldMode::kAuto;
    s.calibration = batch::CalibrationKind::kLinear;
    s.calibrationValue = "0.03125";
    s.calibrationCentre = "256.5";
    s.keepFigure = true;
    batch::SpectrumRequest request;
    auto tmatrix = std::make_shared<const ParsedTmatrix>(parseTmatrix(demoFile("TM/FESEXT.TM"), "FESEXT.TM"));
    std::string name = "Amplitude";
    if (siteModel) {
      const sites::ModelRead read = sites::readModelText(
          "[background]\nbase_line = 2.0e6\n[iron]\nkind = \"sextet\"\nlabel = \"" + std::string(kLabel) +
          "\"\nisomer_shift = 0.0\nhyperfine_field = 32.8\nwidth = 0.27\narea = 1.0e5\n");
      ASSERT_TRUE(read.ok) << read.message;
      s.siteModel = std::make_shared<const sites::SiteModel>(read.model);
      name = "iron";
    } else {
      s.tmatrix = "FESEXT.TM";
      s.siteLabels = {{"Amplitude", kLabel}};
      request.start = {"2.0E6", "4.0E4", "0", "33", "0", "0.25"};
    }
    const batch::SeriesInputs inputs = batch::prepareSeries(s, tmatrix);
    request.path = std::string(QFV_SOURCE_DIR) + "/examples/demo/SPECTRA/FE-FOIL.ASC";
    auto session = std::make_unique<Session>();
    auto asRead = std::make_unique<ConvertedModel>();
    const batch::SpectrumOutcome o = batch::runSpectrumJob(*session, *asRead, s, inputs, request);
    ASSERT_EQ(o.status, batch::FitStatus::kConverged) << o.message;
    ASSERT_TRUE(o.figure);
    ASSERT_EQ(o.figure->sites.size(), 1u);
    EXPECT_EQ(o.figure->sites[0].name, kLabel);
    ASSERT_EQ(o.details.sites.size(), 1u);
    EXPECT_EQ(o.details.sites[0].name, name);
    EXPECT_EQ(o.details.sites[0].label, kLabel);
    const std::string line = batch::outcomeLine("FE-FOIL.ASC", o, {});
    EXPECT_NE(line.find("sites: " + name + " (" + kLabel + ") area = "), std::string::npos) << line;
    const std::string json = batch::seriesJson({"", {}, {"FE-FOIL.ASC"}, {{}}, "", {}}, {o});
    EXPECT_NE(json.find("\"name\": \"" + name + "\""), std::string::npos);
    EXPECT_NE(json.find("\"label\": \"" + std::string(kLabel) + "\""), std::string::npos) << json;
  }
}

TEST(SiteLabel, ModelFileRefusesALabelThatIsNoPlainText) {
  const std::string head = "[background]\nbase_line = 1e6\n[fe]\nkind = \"singlet\"\nisomer_shift = 0\nwidth = 0.3\narea = 1\n";
  struct Case {
    const char* label;
    const char* message;
  };
  for (const Case& c : {Case{"label = 3\n", "fe: label must be a text in quotes"},
                        Case{"label = \"a\\u001b[2Jb\"\n", "fe: the label holds a control character"}}) {
    const sites::ModelRead r = sites::readModelText(head + c.label);
    EXPECT_FALSE(r.ok) << c.label;
    EXPECT_EQ(r.line, 8) << c.label;
    EXPECT_EQ(r.message, c.message) << c.label;
  }
}

}  // namespace
}  // namespace qfv
