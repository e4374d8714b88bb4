// What "qfv fit" says of an outcome: fixed parameters are known from the fit's fixed list, an
// error the fit cannot give is said to be undefined.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "app/fit_output.h"
#include "app/fit_session.h"

namespace qfv::batch {
namespace {

const float kNan = std::numeric_limits<float>::quiet_NaN();
const std::vector<std::string> kNames = {"Base line", "Amplitude", "Width"};

// Base line free, amplitude free with the error given, width fixed.
SpectrumOutcome outcome(float amplitudeError) {
  SpectrumOutcome o;
  o.status = FitStatus::kConverged;
  o.iterations = 3;
  o.chiSquare = 500.0f;
  o.reducedChiSquare = 1.0f;
  o.values = {1000.0f, 50.0f, 0.25f};
  o.errors = {2.0f, amplitudeError, kNan};
  o.fixed = {false, false, true};
  return o;
}

TEST(FitOutcome, FixedAndUndefinedErrorsAreToldApart) {
  struct Case {
    const char* name;
    FitStatus status;
    float amplitudeError;
    const char* lineStatus;
    const char* amplitudeText;
    const char* csvStatus;
    const char* csvAmplitudeError;
  };
  const Case cases[] = {
      {"defined", FitStatus::kConverged, 0.5f, "F.ASC: converged, 3 iterations", "Amplitude = 50 +- 0.5", "converged", "0.5"},
      {"undefined", FitStatus::kConverged, kNan,
       "F.ASC: ERRORS UNDEFINED (converged, but the normal matrix is not positive definite), 3 iterations",
       "Amplitude = 50 +- undefined", "errors undefined: converged, but the normal matrix is not positive definite",
       "nan"},
      {"undefined and not converged", FitStatus::kNotConverged, kNan,
       "F.ASC: NOT CONVERGED (steps too small; errors undefined), 3 iterations", "Amplitude = 50 +- undefined",
       "not converged: steps too small; errors undefined", "nan"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SpectrumOutcome o = outcome(c.amplitudeError);
    o.status = c.status;
    if (c.status == FitStatus::kNotConverged) o.message = "steps too small";
    EXPECT_EQ(errorsUndefined(o), std::isnan(c.amplitudeError));
    const std::string line = outcomeLine("F.ASC", o, kNames);
    EXPECT_EQ(line.find(c.lineStatus), 0u) << line;
    EXPECT_NE(line.find(c.amplitudeText), std::string::npos) << line;
    EXPECT_NE(line.find("Width = 0.25 (fixed)"), std::string::npos) << line;
    EXPECT_NE(line.find("Base line = 1000 +- 2,"), std::string::npos) << line;
    const std::string row = csvRow("F.ASC", o, 3);
    EXPECT_EQ(row, "F.ASC," + std::string(std::string(c.csvStatus).find(',') == std::string::npos
                                              ? c.csvStatus
                                              : "\"" + std::string(c.csvStatus) + "\"") +
                       ",3,500,1,0,0,1000,2,50," + c.csvAmplitudeError + ",0.25,\n");
  }
}

}  // namespace
}  // namespace qfv::batch
