// What "qfv fit" says of an outcome: fixed parameters are known from the fit's fixed list, an
// error the fit cannot give is said to be undefined.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "app/fit_output.h"
#include "dialogs/working_forms.h"
#include "job/fit_details.h"
#include "job/spectrum_job.h"
#include "fit/normal_equations.h"

#include <memory>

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
    const char* csvStatus;  // status and reason
    const char* csvAmplitudeError;
  };
  const Case cases[] = {
      {"defined", FitStatus::kConverged, 0.5f, "F.ASC: converged, 3 iterations", "Amplitude = 50.00 \u00b1 0.50", "converged,", "0.5"},
      {"undefined", FitStatus::kConverged, kNan,
       "F.ASC: ERRORS UNDEFINED (converged, but the normal matrix is not positive definite), 3 iterations",
       "Amplitude = 50 \u00b1 undefined", "errors undefined,the normal matrix is not positive definite", "nan"},
      {"undefined and not converged", FitStatus::kNotConverged, kNan,
       "F.ASC: NOT CONVERGED (steps too small; errors undefined), 3 iterations", "Amplitude = 50 \u00b1 undefined",
       "not converged,steps too small; errors undefined", "nan"},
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
    EXPECT_NE(line.find("Base line = 1000.0 \u00b1 2.0,"), std::string::npos) << line;
    const std::string row = csvRow("F.ASC", o, 3);
    // A fixed value has no error and 1 in its fixed column; an undefined error is nan.
    EXPECT_EQ(row, std::string("F.ASC,,") + c.csvStatus + ",3,500,1,0,0,1000,2,0,50," + c.csvAmplitudeError + ",0,0.25,,1\n");
  }
}

TEST(FitOutcome, PrintedValuesKeepTheDigitsTheirErrorGives) {
  struct Case {
    double value, error;
    const char* printed;
  };
  const Case cases[] = {
      {6.599715e-05, 0.000341, "0.00007 \u00b1 0.00034"},
      {32.99904, 0.00331, "32.9990 \u00b1 0.0033"},
      {1999769.0, 84.6, "1999769 \u00b1 85"},
      {40007.33, 148.0, "40010 \u00b1 150"},
      {0.2475379, 0.0995, "0.25 \u00b1 0.10"},  // the error rounds up a decade
      {-0.0304, 0.0120, "-0.030 \u00b1 0.012"},
      {-0.00004, 0.0012, "0.0000 \u00b1 0.0012"},  // no negative zero
      {1.5e-12, 2.5e-14, "1.500e-12 \u00b1 2.5e-14"},
      {7.25, 0.0, "7.25 \u00b1 0"},
      {7.25, std::nan(""), "7.25 \u00b1 undefined"},
  };
  for (const Case& c : cases) EXPECT_EQ(roundedValue(c.value, c.error), c.printed) << c.value << " " << c.error;
}

// The printed digits are printf's: random values and errors over thirty decades, rounded to
// the error's two digits as printf prints them, including the halfway cases of values with
// few binary digits.
TEST(FitOutcome, PrintedValuesAreWhatPrintfWrites) {
  auto printed = [](double value, double error) {
    auto f = [](const char* fmt, double v) {
      char s[128];
      std::snprintf(s, sizeof s, fmt, v);
      return std::string(s);
    };
    const double e = std::fabs(error);
    int exponent = static_cast<int>(std::floor(std::log10(e)));
    if (std::round(e / std::pow(10.0, exponent - 1)) >= 100.0) ++exponent;
    const int decimals = 1 - exponent;
    const double unit = std::pow(10.0, -decimals);
    double v = std::round(value / unit) * unit;
    const double r = std::round(e / unit) * unit;
    if (v == 0.0) v = 0.0;
    const std::string fixed = "%." + std::to_string(std::max(decimals, 0)) + "f";
    if (decimals <= 12 && (decimals >= 0 || std::fabs(v) < 1.0E15))
      return f(fixed.c_str(), v) + " \u00b1 " + f(fixed.c_str(), r);
    const int ve = v != 0.0 ? static_cast<int>(std::floor(std::log10(std::fabs(v)))) : exponent;
    const std::string sci = "%." + std::to_string(std::max(1, ve - exponent + 1)) + "e";
    return f(sci.c_str(), v) + " \u00b1 " + f("%.1e", r);
  };
  std::mt19937_64 random(7);
  std::uniform_real_distribution<double> decade(-15.0, 15.0), mantissa(1.0, 10.0), relative(-6.5, 0.5);
  for (int n = 0; n < 20000; ++n) {
    double value = mantissa(random) * std::pow(10.0, decade(random)) * (n % 3 == 0 ? -1.0 : 1.0);
    // Every fourth value has few binary digits, so that the rounding meets exact halves.
    if (n % 4 == 0) value = std::ldexp(std::round(std::ldexp(value, 4)), -4);
    const double error = std::fabs(value) * std::pow(10.0, relative(random)) + 1e-300;
    if (!(error > std::fabs(value) * 1.0E-7)) continue;
    ASSERT_EQ(roundedValue(value, error), printed(value, error)) << value << " " << error;
  }
  // The line's fixed and seven-digit fields.
  SpectrumOutcome o;
  o.status = FitStatus::kConverged;
  o.iterations = 1;
  o.chiSquare = 0.125f;  // halfway at two decimals
  o.reducedChiSquare = 2.0625f;
  o.misfit = 1.0f;
  o.misfitError = 0.5f;
  o.values = {1234567.5f, 3.0e-9f};
  o.errors = {std::nanf(""), std::nanf("")};
  o.fixed = {true, false};
  EXPECT_EQ(outcomeLine("F.ASC", o, {"A", "B"}),
            "F.ASC: ERRORS UNDEFINED (converged, but the normal matrix is not positive definite), 1 iteration, chi2 0.12 "
            "(reduced 2.062), misfit 1.00 \u00b1 0.50 %; A = 1234568 (fixed), B = 3e-09 \u00b1 undefined");
}

}  // namespace
}  // namespace qfv::batch

namespace qfv::batch {
namespace {

// The covariance is the same whether the fit left the correlation matrix or the bare inverse.
TEST(FitOutcome, CovarianceAlikeFromCorrelationOrInverse) {
  auto fitted = [](bool correlation) {
    auto r = std::make_unique<FitResult>();
    r->freeCount = 2;
    r->state.degreesOfFreedom = 100;
    r->state.chiSquare = 400.0f;
    r->state.chiSquareReduced = 4.0f;  // errors scaled by 2
    r->normalMatrix[FitResult::nm(1, 1)] = 2.0f;
    r->normalMatrix[FitResult::nm(2, 2)] = 0.5f;
    r->normalMatrix[FitResult::nm(1, 2)] = r->normalMatrix[FitResult::nm(2, 1)] = -0.6f;
    computeFinalStatistics(*r, 1000.0f, correlation);
    return freeCovariance(*r, correlation);
  };
  const std::vector<double> a = fitted(true), b = fitted(false);
  // Twice the inverse times the reduced chi-square.
  const double expected[4] = {16.0, -4.8, -4.8, 4.0};
  for (size_t k = 0; k < 4; ++k) {
    EXPECT_NEAR(a[k], expected[k], 1e-5) << k;
    EXPECT_NEAR(b[k], expected[k], 1e-5) << k;
  }
}

}  // namespace
}  // namespace qfv::batch
