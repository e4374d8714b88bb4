/*
 * Checks the fit report as text and the statistics printed in it. A test loads the program's
 * shared state (flags, profile options, model, result, spectrum, calibration), changes what its
 * case is about, has the report written to a file, the printer or the screen, and compares what
 * arrives there. Writing a report also stores values in that state, such as the drive amplitude
 * and the misfit, so the state is loaded anew before a case that must not see them. The clock is
 * held fixed because date and time are printed. The last test runs a real fit before its report.
 */
#include <gtest/gtest.h>

#include <limits>

#include <cmath>
#include <string>

#include "app/commands.h"
#include "dialogs/working_forms.h"
#include "dialogs/fit_dialog.h"
#include "display/fit_report.h"
#include "fit/fit_driver.h"
#include "fit/normal_equations.h"
#include "io/unit.h"
#include "spectrum/calibration.h"
#include "tests/support/fit_fixtures.h"
#include "tests/support/report_fixture.h"
#include "tests/support/session.h"
#include "tests/support/workspace.h"

namespace qfv {
namespace {

// The arguments are year, month, day, but the day is printed first. Fields are padded with a
// blank, not a zero, and the year is taken modulo 100, so 2000 prints as " 0" and 2105 as " 5".
TEST(ReportDateTime, TwoDigitFieldsAndTheLastTwoDigitsOfTheYear) {
  struct Case {
    int a, b, c;
    const char* date;  // day, month, year
  } cases[] = {
      {1999, 12, 31, "31:12:99"}, {2000, 1, 1, " 1: 1: 0"}, {2026, 3, 5, " 5: 3:26"}, {2105, 11, 9, " 9:11: 5"}};
  for (const Case& c : cases) EXPECT_EQ(reportDate(c.a, c.b, c.c), c.date) << c.a;
  EXPECT_EQ(reportTime(9, 5, 7), " 9: 5: 7");
  EXPECT_EQ(reportTime(23, 59, 59), "23:59:59");
}

// Fixes the clock for each test and releases it afterwards, so that the fixed time does not reach
// tests outside this fixture.
class FitReport : public ::testing::Test {
 protected:
  void SetUp() override { test::fixReportClock(); }
  void TearDown() override { setFixedClock(std::nullopt); }

  // The report as the open report file (unit 3) receives it.
  std::string toReportFile() {
    // Unit 3 must be connected before the report is written; without it the report goes to the
    // screen. It is closed before the file is read back.
    io::connect(3, std::make_unique<io::TextFileUnit>(ws.path("FE-FOIL.REP"), false));
    writeFitReport(3);
    EXPECT_TRUE(io::close(3));
    return ws.read("FE-FOIL.REP");
  }
  // The report as printer LPT1 receives it.
  std::string toPrinter(int device = 1) {
    // Names the file that stands for the printer, so it has to be set before the report is
    // written.
    test::EnvSetting lpt("QFV_LPT1", ws.path("lpt1.out"));
    writeFitReport(device);
    return ws.read("lpt1.out");
  }

  test::Workspace ws;
  test::Session s;
};

// setUp is a plain function pointer, so the lambdas below capture nothing and work on the
// program's shared state.
struct GoldenCase {
  const char* golden;
  void (*setUp)();
  bool printer;
};

class FitReportGolden : public FitReport, public ::testing::WithParamInterface<GoldenCase> {};

TEST_P(FitReportGolden, MatchesItsGoldenLineForLine) {
  const GoldenCase& c = GetParam();
  // Runs in the test body, after the fixture has fixed the clock.
  c.setUp();
  test::expectGolden(c.golden, c.printer ? toPrinter() : toReportFile());
}

// Each entry loads a complete fitted state first and then changes what its layout depends on; the
// other order would let the loading overwrite the changes.
const GoldenCase kGoldenCases[] = {
    {"before_fit",
     [] {
       test::fittedDemoSextet();
       flags.fitDone = false;
     },
     false},
    {"amplitude_calibrated_normalized",
     [] {
       test::fittedDemoSextet();
       profile.option(3) = 0;
       profile.option(11) = 1;
     },
     false},
    {"intensity_corrected_interrupted",
     [] {
       test::fittedDemoSextet();
       profile.option(3) = 1;
       profile.option(11) = 0;
       flags.corrected = true;
       flags.calibrated = false;
       fitResult.state.interrupted = true;
     },
     false},
    {"fixed_and_overflowing_values",
     [] {
       test::fittedDemoSextet();
       profile.option(11) = 2;
       // Hyperfine field and quadrupole shift fixed: the free ones are packed.
       fitResult.freeCount = 4;
       // With two parameters fixed, the free positions 1 to 4 are base line, amplitude, isomer
       // shift and line width. Position 4 held the field before, so its name, value, error and
       // correlation are all replaced.
       fitModel.paramNames[2] = "Isomer shift";
       fitModel.paramNames[3] = "Line width";
       fitResult.paramValues[3] = 0.23871f;
       // paramError counts parameters from 1, paramValues from 0: both lines mean the fourth
       // parameter.
       paramError(fitResult, 4) = 0.00093f;
       test::setCorrelation(1, 4, 0.9f);
       fitResult.fixedCount = 2;
       fitResult.fixedNames[0] = "Hyperfine field";
       fitResult.fixedNames[1] = "Quadrupole shift";
       // Fixed values are stored from the end backwards while their names run forwards: index 122
       // belongs to fixedNames[0] and 121 to fixedNames[1].
       fitResult.paramValues[122] = 33.0f;
       fitResult.paramValues[121] = 1.0E15f;  // wider than F18.5
       // Ten digits, the point and two decimals need 13 places, and the field has 10.
       fitResult.state.chiSquare = 1.0E9f;    // wider than F10.2
     },
     false},
    {"normalized_12_parameters",
     [] {
       test::fittedGenericModel(12);
       profile.option(11) = 1;
     },
     false},
    {"not_normalized_20_on_file",
     [] {
       test::fittedGenericModel(20);
       profile.option(11) = -1;
     },
     false},
    {"not_normalized_20_on_printer",
     [] {
       test::fittedGenericModel(20);
       profile.option(11) = -1;
     },
     true},
};

// The golden's name becomes the test's name, so it must be unique and consist of letters, digits
// and underscores.
INSTANTIATE_TEST_SUITE_P(Layouts, FitReportGolden, ::testing::ValuesIn(kGoldenCases),
                         [](const auto& info) { return std::string(info.param.golden); });

TEST_F(FitReport, StrongCorrelationsAreThoseAboveOneHalfInMagnitude) {
  test::fittedDemoSextet();
  profile.option(11) = 0;
  const std::vector<std::string> lines = test::crlfLines(toReportFile());
  std::vector<std::string> pairs;
  bool listing = false;
  for (const std::string& line : lines) {
    // Pairs are collected only after the heading and only from lines of 2 + 20 + 4 + 20 + 6 = 52
    // characters, so matrix rows printed above it are not taken for pairs.
    if (line == " Strong correlation between parameters:") listing = true;
    else if (listing && line.size() == 2 + 20 + 4 + 20 + 6) pairs.push_back(line);
  }
  const std::vector<std::string> want = {
      "  Amplitude               Line width           0.731",
      "  Isomer shift            Quadrupole shift    -0.620",
  };
  EXPECT_EQ(pairs, want);
}

TEST_F(FitReport, NoStrongPairMeansNoHeading) {
  test::fittedDemoSextet();
  profile.option(11) = 0;
  // These are the two strong pairs of the demo fit, lowered to the limit itself. 0.5 is exact in a
  // float, so the test shows that the limit is excluded.
  test::setCorrelation(2, 6, 0.5f);
  test::setCorrelation(3, 5, -0.5f);
  EXPECT_EQ(toReportFile().find("Strong correlation"), std::string::npos);
}

TEST_F(FitReport, PrinterAndFileKeepEveryFirstCharacterAndNegativeDeviceMeansThePrinter) {
  test::fittedDemoSextet();
  profile.option(11) = 1;
  const std::string file = toReportFile();
  EXPECT_EQ(toPrinter(-1), file);
  // The last record is the single character 1, Fortran's carriage control for a new page; the file
  // and the printer both get it as text.
  EXPECT_EQ(file.substr(file.size() - 3), "1\r\n");
}

TEST_F(FitReport, LinearScaleSetsTheDriveAmplitude) {
  struct Case {
    bool folded;
    float amplitude;
  } cases[] = {{false, 512 * 0.125f * 0.25f}, {true, 2 * 512 * 0.125f * 0.25f}};
  for (const Case& c : cases) {
    test::fittedDemoSextet();
    flags.folded = c.folded;
    // A value no report computes, so the result checked below must have been stored by the report:
    // 512 * 0.125 / 4 = 16, and twice that, 32, for a folded spectrum.
    calibration.calAmplitude = -1.0f;
    toReportFile();
    EXPECT_FLOAT_EQ(calibration.calAmplitude, c.amplitude) << c.folded;
  }
}

// On the screen the first character of each record is not shown; the closing "1" goes into
// the open key-wait line.
TEST_F(FitReport, ScreenDropsCarriageControlAndEndsAfterTheKeyWait) {
  test::fittedDemoSextet();
  flags.fitDone = false;
  fitResult.freeCount = 1;
  // The key has to be waiting before the report is written, since the report ends in a key wait.
  // The check on keysLeft shows that the wait took it.
  s.type(" ");
  writeFitReport(0);
  EXPECT_EQ(s.keysLeft(), 0u);
  // Two empty records, then the header from row 3 on, each record without its first blank.
  EXPECT_EQ(s.row(3).substr(0, 71), "************************* MOSSBAUER FIT REPORT ************************");
  EXPECT_EQ(s.row(4).substr(0, 48), "     Date     :      5: 3:26 Time :      9: 5: 7");
  EXPECT_EQ(s.row(6).substr(0, 27), "     File     : FE-FOIL.ASC");
  EXPECT_TRUE(s.shows("\n Base line                1000123.50000"));
  EXPECT_TRUE(s.shows("\nAny key to continue1"));
}

TEST_F(FitReport, UnknownDeviceAndMissingReportFileShowTheScreen) {
  for (int device : {3, 4, -3, 99}) {
    test::fittedDemoSextet();
    flags.fitDone = false;  // a report short enough to stay on the screen
    fitResult.freeCount = 1;
    s.type(" ");
    // Without this the text of the previous device would still be on the screen and satisfy the
    // checks.
    pc().screen.clear();
    writeFitReport(device);
    EXPECT_TRUE(s.shows("MOSSBAUER FIT REPORT")) << device;
    EXPECT_TRUE(s.shows("Any key to continue1")) << device;
  }
}

// A model of one base-line parameter over a flat background, so that every term is known.
void flatModel(float base, float count, int first, int last, int freeCount) {
  fitModel = FitModel{};
  fitModel.lineCount = 1;
  // The model equals base in every channel either way: as a free parameter when freeCount is 1, as
  // a constant when it is 0. Only the degrees of freedom change.
  fitModel.hasBaseLine = freeCount > 0 ? 1 : 0;
  fitModel.baseLineCoef = 1.0f;
  fitModel.baseLineConst = freeCount > 0 ? 0.0f : base;
  fitResult.freeCount = freeCount;
  fitResult.paramValues[0] = base;
  spectrum.counts.fill(count);
  spectrum.fitFirst = first;
  spectrum.fitLast = last;
}

// The model has no absorption, so S1 and S2 are equal. In the first two cases (S1 - v) / (S2 - v)
// is 1 / 1, a misfit of 100 %; in the third both sums are 10 and v is 10, which leaves 0 / 0.
// Undefined values are stored as 0 and marked by their flags.
TEST_F(FitReport, SinusoidalStatisticsDefinedOrNot) {
  struct Case {
    const char* what;
    float base, count;
    int first, last, freeCount;
    float s1, reduced, deviation, misfit, misfitError;
    bool reducedDefined, misfitDefined, errorDefined;
  } cases[] = {
      // each channel adds (110 - 100)^2 / 100 = 1; v = 99
      {"flat", 110, 100, 1, 100, 1, 100, 100.0f / 99, 1.0f / std::sqrt(198.0f), 100, 100 * std::sqrt(2 * 103.0f),
       true, true, true},
      // no degrees of freedom: only the misfit and its error
      {"v = 0", 110, 100, 1, 1, 1, 1, 0, 0, 100, 100 * std::sqrt(8.0f), false, true, true},
      // S1 = S2 = v: no misfit
      {"S2 = v", 2, 1, 1, 10, 0, 10, 1, 0, 0, 0, true, false, false},
  };
  for (const Case& c : cases) {
    flags.linearScale = false;
    flatModel(c.base, c.count, c.first, c.last, c.freeCount);
    const SinusoidalStatistics st = computeSinusoidalStatistics();
    SCOPED_TRACE(c.what);
    EXPECT_FLOAT_EQ(st.chiSquare, c.s1);
    // The degrees of freedom are stored in the fit result, not returned: 100 - 1 + 1 - 1 = 99 in
    // the first case.
    EXPECT_EQ(fitResult.state.degreesOfFreedom, c.last - c.first + 1 - c.freeCount);
    EXPECT_EQ(st.reducedDefined, c.reducedDefined);
    // Both divide by a term in v, so they are defined or undefined together.
    EXPECT_EQ(st.deviationDefined, c.reducedDefined);
    EXPECT_EQ(st.misfitDefined, c.misfitDefined);
    EXPECT_EQ(st.misfitErrorDefined, c.errorDefined);
    EXPECT_NEAR(fitResult.state.chiSquareReduced, c.reduced, 1e-5);
    EXPECT_NEAR(chiSquareDeviation(fitResult), c.deviation, 1e-5);
    // S - v is 1 here: the float sums carry a relative error of about 1E-5 into the misfit.
    EXPECT_NEAR(fitResult.state.misfit, c.misfit, 1e-2);
    EXPECT_NEAR(fitResult.state.misfitError, c.misfitError, c.misfitError * 1e-4);
  }
}

// The block's chi-square is the fit's function: the model at the channel-equivalent of each
// channel's velocity when calibrated, at the channel itself when not.
TEST_F(FitReport, SinusoidalStatisticsUseTheFitsAbscissa) {
  for (bool calibrated : {false, true}) {
    SCOPED_TRACE(calibrated);
    flatModel(50, 100, 6, 250, 1);
    // The slope makes the model depend on the abscissa; a flat model would give the same sum for
    // velocities and for channels.
    fitModel.slopeConst = 0.1f;
    spectrum.channelCount = 256;
    flags.folded = true;
    flags.calibrated = calibrated;
    flags.linearScale = false;
    calibration.calFactor = 0.5f;
    calibration.calCentre = 120.5f;
    calibration.calAmplitude = 6.0f;
    // The table is filled from the calibration and the flags, so this comes after they are set.
    fillVelocityTable(false);
    double s1 = 0.0;
    for (int n = 6; n <= 250; ++n) {
      const double v = 6.0 * std::sin(M_PI * (n - 120.5) / 256.0);
      // Near the turning point the two abscissas are far apart: for channel 248 v is about 6 mm/s,
      // so x is 120.5 + 6 / 0.5 = 132.5 instead of 248.
      const double x = calibrated ? 120.5 + v / 0.5 : n;
      s1 += std::pow(0.1 * x + 50 - 100, 2) / 100;
    }
    const SinusoidalStatistics st = computeSinusoidalStatistics();
    EXPECT_NEAR(st.chiSquare, s1, s1 * 1e-4);
    EXPECT_FLOAT_EQ(st.chiSquare, st.backgroundChiSquare);
  }
}

TEST_F(FitReport, SinusoidalReportShowsStarsForUndefinedValues) {
  test::fittedDemoSextet();
  profile.option(11) = 0;
  flags.linearScale = false;
  // Replaces the demo's model and spectrum: ten channels each add (2 - 1)^2 / 1 = 1 and nothing is
  // free, so S2 = v = 10 and the misfit is undefined.
  flatModel(2, 1, 1, 10, 0);
  fitModel.tmatrixTitle = "Flat background";
  const float chiSquare = fitResult.state.chiSquare;
  const std::string report = toReportFile();
  test::expectGolden("sinusoidal_undefined_misfit", report);
  // The sinusoidal block leaves the fit's own chi-square alone, though it overwrites the reduced
  // value and the misfit.
  EXPECT_EQ(fitResult.state.chiSquare, chiSquare);
  // A second report recomputes the same sinusoidal block; the iteration line above it now
  // shows the values the first one stored.
  const std::string second = toReportFile();
  const size_t block = report.find(" original spectrum");
  ASSERT_NE(block, std::string::npos);
  EXPECT_EQ(second.substr(second.find(" original spectrum")), report.substr(block));
  // 512.84 is still the fit's chi-square, while 1.000 = 10 / 10 and the zeros were stored by the
  // first report.
  EXPECT_NE(second.find("Chi**2=    512.84 (  1.000)   0.000\r\n                   misfit=  0.0000"),
            std::string::npos);
}

// An error the fit could not give fills its field with asterisks, as a value too wide does.
TEST_F(FitReport, UndefinedErrorPrintsAsterisks) {
  test::fittedDemoSextet();
  // Parameter 2 is the amplitude. Its value must still print, and the base line's row must stay as
  // it was.
  paramError(fitResult, 2) = std::numeric_limits<float>::quiet_NaN();
  const std::string report = toReportFile();
  EXPECT_NE(report.find("\r\n  Amplitude                  21345.66992  " + std::string(16, '*') + "\r\n"), std::string::npos)
      << report;
  EXPECT_NE(report.find("\r\n  Base line                1000123.50000          41.25000\r\n"), std::string::npos) << report;
}

// A real fit of a synthetic sextet (fixed noise seed), then its report.
TEST_F(FitReport, AfterARealFitOfASyntheticSextet) {
  // The pause is shared by the whole program, so it is restored right after the fit, before an
  // assertion can leave the test.
  const auto pause = fitEndPause;
  fitEndPause = std::chrono::milliseconds(0);
  profile.option(1) = 0;   // no stop question
  profile.option(11) = 1;  // correlation matrix
  profile.option(12) = 0;
  profile.option(13) = 1;  // step cage
  profile.option(14) = 1;
  profile.option(15) = 0;
  fixture::makeSextet(fitModel, 0.05f, 256.5f, false);
  fitModel.tmatrixTitle = "Synthetic sextet: isomer shift, field (T), quadrupole shift";
  float truth[6];
  fixture::sextetValues(truth, false);
  fixture::Noise noise(7);
  fixture::makeSpectrum(spectrum, fitModel, truth, 512, &noise);
  // Each start value is off the truth, the amplitude 20 % low and the width 20 % high, so the fit
  // has to iterate to come back.
  const float start[6] = {truth[0] * 1.002f, truth[1] * 0.8f, truth[2] + 0.04f, truth[3] - 0.3f, truth[4] + 0.02f,
                          truth[5] * 1.2f};
  std::copy_n(start, 6, fitResult.paramValues.begin());
  fitResult.freeCount = 6;
  spectrum.fileName = "SEXTET.ASC";
  spectrum.title = "Synthetic alpha-iron sextet, noise seed 7";
  profile.tmatrixFileName = "SEXTET.TM";
  // The same scale and centre as given to makeSextet; the report's velocities would not match the
  // model's channels otherwise.
  calibration.calFactor = 0.05f;
  calibration.calCentre = 256.5f;
  flags.hasSpectrum = flags.hasTmatrix = flags.hasParameters = true;
  flags.calibrated = true;
  flags.fitDone = true;
  runFit();
  fitEndPause = pause;
  ASSERT_FALSE(fitResult.state.interrupted);
  const std::string report = toReportFile();
  // Numbers are compared within a tolerance, because the last digits of an iterated float result
  // can differ between platforms.
  test::expectGoldenNumbersClose("real_fit_synthetic_sextet", report, 1e-5);
  // The field comes back within a few of its errors.
  EXPECT_NEAR(fitResult.paramValues[3], truth[3], 5 * paramError(fitResult, 4));
}

}  // namespace
}  // namespace qfv
