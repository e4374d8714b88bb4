// qfv calibrate and qfv fit on spectra as laboratories record them: a drive that runs the
// other way, foils a little off a straight scale, folded files, calibration files old and
// hostile, and the two conventions of errors.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <random>
#include <string>
#include <vector>

#include "tests/support/foil_spectra.h"
#include "tests/support/qfv_run.h"
#include "tests/support/workspace.h"

namespace qfv {
namespace {

using test::QfvRun;
using test::runQfv;

struct Line {
  double velocityMmPerS, depth, widthMmPerS;
};

// A raw double spectrum of a symmetric triangular sweep from -8 to +8 mm/s and back, its zero
// velocity in the middle of each half; reversed, the first half runs from +8 down to -8.
std::vector<float> rawDouble(int channels, const std::vector<Line>& lines, bool reversed, unsigned seed) {
  std::mt19937 random(seed);
  const int half = channels / 2;
  std::vector<float> counts(static_cast<size_t>(channels));
  for (int k = 1; k <= channels; ++k) {
    const int j = k <= half ? k : channels + 1 - k;
    const double v = (reversed ? -1 : 1) * (j - (half + 1) / 2.0) * 16.0 / half;
    double y = 5.0E5;
    for (const Line& l : lines) {
      const double t = (v - l.velocityMmPerS) / l.widthMmPerS;
      y -= 5.0E5 * l.depth / (1 + 4 * t * t);
    }
    counts[static_cast<size_t>(k - 1)] = static_cast<float>(std::poisson_distribution<long>(y)(random));
  }
  return counts;
}

void writeAscii(const test::Workspace& ws, const std::string& name, const std::vector<float>& counts) {
  std::string text = "synthetic spectrum\r\n";
  for (float c : counts) text += " " + std::to_string(static_cast<long>(c)) + "\r\n";
  ws.write(name, text);
}

// Alpha-iron against a source in rhodium, and the sample's doublet against alpha-iron.
constexpr double kSourceShift = -0.11;
constexpr double kSampleShift = 0.30;

std::vector<Line> ironAgainstSource() {
  const double depths[6] = {0.15, 0.10, 0.05, 0.05, 0.10, 0.15};
  std::vector<Line> lines;
  for (int i = 0; i < 6; ++i) lines.push_back({kIronLineVelocities[i] + kSourceShift, depths[i], 0.26});
  return lines;
}

std::vector<Line> sampleAgainstSource() {
  return {{kSampleShift + kSourceShift - 0.4, 0.1, 0.3}, {kSampleShift + kSourceShift + 0.4, 0.1, 0.3}};
}

// "Isomer shift = X ± E" of a fit's line.
bool isomerShift(const std::string& line, double& value, double& error) {
  const size_t at = line.find("Isomer shift = ");
  return at != std::string::npos && std::sscanf(line.c_str() + at, "Isomer shift = %lf \u00b1 %lf", &value, &error) == 2;
}

void addDoubletModel(const test::Workspace& ws) {
  std::filesystem::copy(QFV_SOURCE_DIR "/examples/demo/TM/DOUBLET.TM", ws.path("DOUBLET.TM"));
  ws.write("start.txt", "1.0E6\n1.0E5\n0\n0.8\n0.3\n");
}

// The foil and the sample recorded on one drive; the foil calibrated, the sample fitted on its
// calibration and folded at its point. A foil alone cannot tell a reversed drive: the shift
// then comes out with the wrong sign; the source shift tells it.
TEST(DriveDirection, SourceShiftGivesTheSampleItsShiftsSign) {
  struct Case {
    const char* name;
    bool reversed;
    bool shiftGiven;
    double sign;            // of the fitted shift
    const char* direction;  // in the calibration file
  };
  const Case cases[] = {
      {"forward drive", false, true, 1, "direction forward"},
      {"reversed drive", true, true, 1, "direction reversed"},
      {"reversed drive, no source shift", true, false, -1, "direction recorded"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    test::Workspace ws;
    addDoubletModel(ws);
    writeAscii(ws, "FOIL.ASC", rawDouble(1024, ironAgainstSource(), c.reversed, 5));
    writeAscii(ws, "SAMPLE.ASC", rawDouble(1024, sampleAgainstSource(), c.reversed, 6));
    const QfvRun cal =
        runQfv(ws, std::string("calibrate --save cal.txt ") + (c.shiftGiven ? "--source-shift -0.11 " : "") + "FOIL.ASC");
    ASSERT_EQ(cal.status, 0) << cal.out << cal.err;
    const std::string saved = ws.read("cal.txt");
    EXPECT_EQ(saved.rfind("qfv-calibration 2\r\n", 0), 0u) << saved;
    EXPECT_NE(saved.find(c.direction), std::string::npos) << saved;
    EXPECT_NE(saved.find("fold 512.5"), std::string::npos) << saved;
    EXPECT_NE(saved.find(c.reversed && c.shiftGiven ? "factor -0.03" : "factor 0.03"), std::string::npos) << saved;
    if (!c.shiftGiven) {
      EXPECT_NE(cal.out.find("a foil alone cannot tell"), std::string::npos) << cal.out;
    }
    EXPECT_NE(cal.out.find("relative to alpha-iron"), std::string::npos) << cal.out;

    const QfvRun fit = runQfv(ws, "fit --tmatrix DOUBLET.TM --start start.txt --fold foil --calibrate foil:cal.txt SAMPLE.ASC");
    ASSERT_EQ(fit.status, 0) << fit.out << fit.err;
    double shift = 0, error = 0;
    ASSERT_TRUE(isomerShift(fit.out, shift, error)) << fit.out;
    EXPECT_NEAR(shift, c.sign * kSampleShift, 4 * error + 0.002) << fit.out;
    EXPECT_NE(fit.out.find("; folded at 512.5 (the foil's point)"), std::string::npos) << fit.out;
    // The factor and centre the line names, typed as a linear calibration: the same fit.
    float factor = 0, centre = 0;
    const size_t at = fit.out.find("linear:");
    ASSERT_NE(at, std::string::npos) << fit.out;
    ASSERT_EQ(std::sscanf(fit.out.c_str() + at, "linear:%f,%f", &factor, &centre), 2) << fit.out;
    char typed[96];
    std::snprintf(typed, sizeof typed, "--calibrate linear:%.9g,%.9g", factor, centre);
    const QfvRun same = runQfv(ws, std::string("fit --tmatrix DOUBLET.TM --start start.txt --fold 512.5 ") + typed + " SAMPLE.ASC");
    ASSERT_EQ(same.status, 0) << same.out << same.err;
    EXPECT_EQ(same.out.substr(0, same.out.find("; folded")), fit.out.substr(0, fit.out.find("; folded")));
  }
}

std::vector<double> wobbly(double wobbleMmPerS) {
  std::vector<double> v(kIronLineVelocities.begin(), kIronLineVelocities.end());
  for (size_t i = 0; i < v.size(); ++i) v[i] += (i % 2 == 0 ? 1 : -1) * wobbleMmPerS;
  return v;
}

// A folded 512-channel foil of a real drive: 0.01 mm/s off a straight scale it stands, with a
// warning and widened errors; 0.1 mm/s off it is refused with every line's residual printed,
// unless the tolerance is raised.
TEST(DriveResiduals, WithinTheToleranceWarnBeyondItRefuse) {
  test::Workspace ws;
  std::mt19937 random(41);
  writeAscii(ws, "SMALL.ASC", test::foldedLines(test::kLinearFoil, wobbly(0.01), test::kFoilDepths, random));
  writeAscii(ws, "LARGE.ASC", test::foldedLines(test::kLinearFoil, wobbly(0.1), test::kFoilDepths, random));

  const QfvRun small = runQfv(ws, "calibrate SMALL.ASC");
  EXPECT_EQ(small.status, 0) << small.out << small.err;
  EXPECT_EQ(small.out.find("folded at"), std::string::npos) << small.out;
  EXPECT_NE(small.err.find("SMALL.ASC: warning: the lines lie off a linear scale by more than their errors"),
            std::string::npos)
      << small.err;
  EXPECT_NE(small.out.find("the calibration's errors are scaled by"), std::string::npos) << small.out;

  const QfvRun large = runQfv(ws, "calibrate LARGE.ASC");
  EXPECT_EQ(large.status, 1) << large.out << large.err;
  EXPECT_NE(large.out.find("LARGE.ASC: error: the lines do not lie on a linear velocity scale: line "), std::string::npos)
      << large.out;
  EXPECT_NE(large.out.find("mm/s off (tolerance 0.0500 mm/s"), std::string::npos) << large.out;
  // The table of the six lines with their residuals, each near 0.1 mm/s in size.
  const size_t table = large.out.find("  line   channel              velocity  residual");
  ASSERT_NE(table, std::string::npos) << large.out;
  int line = 0;
  double channel = 0, channelError = 0, velocity = 0, residual = 0;
  size_t at = large.out.find('\n', table) + 1;
  for (int i = 1; i <= 6; ++i, at = large.out.find('\n', at) + 1) {
    ASSERT_EQ(std::sscanf(large.out.c_str() + at, " %d %lf +- %lf %lf %lf", &line, &channel, &channelError, &velocity, &residual), 5)
        << large.out;
    EXPECT_EQ(line, i);
    EXPECT_GT(std::fabs(residual), 0.03) << i;
  }
  EXPECT_EQ(runQfv(ws, "calibrate --max-residual 0.2 LARGE.ASC").status, 0);
}

// A file folded before it reached us, from a sinusoidal drive: --folded makes its table the
// folded half period, for the calibration and for the fit.
TEST(FoldedFiles, SinusoidalScaleOfAFileFoldedAlready) {
  test::Workspace ws;
  addDoubletModel(ws);
  std::mt19937 random(51);
  writeAscii(ws, "FOIL.ASC", test::foldedFoil(test::kSinusoidalFoil, random));
  writeAscii(ws, "SAMPLE.ASC",
             test::foldedLines(test::kSinusoidalFoil, {kSampleShift - 0.4, kSampleShift + 0.4}, {0.1, 0.1}, random));
  const QfvRun cal = runQfv(ws, "calibrate --drive sinusoidal --folded FOIL.ASC");
  ASSERT_EQ(cal.status, 0) << cal.out << cal.err;
  double amplitude = 0, amplitudeError = 0;
  const size_t at = cal.out.find("sinusoidal drive: ");
  ASSERT_NE(at, std::string::npos) << cal.out;
  ASSERT_EQ(std::sscanf(cal.out.c_str() + at, "sinusoidal drive: %lf +- %lf", &amplitude, &amplitudeError), 2) << cal.out;
  EXPECT_NEAR(amplitude, test::kSinusoidalFoil.scale, 4 * amplitudeError);

  ws.write("folded-start.txt", "4.0E5\n4.0E4\n0\n0.8\n0.3\n");
  const std::string fit = "fit --tmatrix DOUBLET.TM --start folded-start.txt --calibrate sinusoidal:7.9,251.7 ";
  const QfvRun folded = runQfv(ws, fit + "--folded SAMPLE.ASC");
  ASSERT_EQ(folded.status, 0) << folded.out << folded.err;
  double shift = 0, error = 0;
  ASSERT_TRUE(isomerShift(folded.out, shift, error)) << folded.out;
  EXPECT_NEAR(shift, kSampleShift, 4 * error + 0.002) << folded.out;
  // Without it the table takes a whole period over the 512 channels: the lines are elsewhere.
  const QfvRun unfolded = runQfv(ws, fit + "SAMPLE.ASC");
  EXPECT_FALSE(unfolded.status == 0 && isomerShift(unfolded.out, shift, error) && std::fabs(shift - kSampleShift) < 0.05)
      << unfolded.out;
  EXPECT_EQ(runQfv(ws, fit + "--folded --fold auto SAMPLE.ASC").status, 2);

  // The same sample on a sinusoidal drive that runs the other way, from a calibration file
  // that says so: the shift keeps its sign.
  test::FoilDrive reversed = test::kSinusoidalFoil;
  reversed.scale = -reversed.scale;
  writeAscii(ws, "REVERSED.ASC", test::foldedLines(reversed, {kSampleShift - 0.4, kSampleShift + 0.4}, {0.1, 0.1}, random));
  ws.write("cal.txt", "qfv-calibration 2\r\ndrive sinusoidal\r\namplitude 7.9 0.001\r\ncentre 251.7 0.01\r\n"
                      "direction reversed\r\nfold 0\r\n");
  const QfvRun back = runQfv(ws, "fit --tmatrix DOUBLET.TM --start folded-start.txt --calibrate foil:cal.txt --folded REVERSED.ASC");
  ASSERT_EQ(back.status, 0) << back.out << back.err;
  ASSERT_TRUE(isomerShift(back.out, shift, error)) << back.out;
  EXPECT_NEAR(shift, kSampleShift, 4 * error + 0.002) << back.out;
}

// --fold auto folds a double spectrum of any channel count, 512 channels as well.
TEST(FoldedFiles, CalibrateFoldsA512ChannelDoubleSpectrumWhenAsked) {
  test::Workspace ws;
  writeAscii(ws, "FOIL.ASC", rawDouble(512, ironAgainstSource(), false, 61));
  const QfvRun r = runQfv(ws, "calibrate --fold auto FOIL.ASC");
  EXPECT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_NE(r.out.find("FOIL.ASC: folded at 256.5 to 256 channels"), std::string::npos) << r.out;
}

// Calibration files as qfv fit --calibrate foil: reads them: the old version still, a version
// it does not know never, and no sign that means nothing.
TEST(CalibrationFiles, VersionsAndSigns) {
  struct Case {
    const char* name;
    const char* text;
    const char* fold;  // the --fold option
    int status;
    const char* expected;  // in the line, or in the message
  };
  const Case cases[] = {
      {"version 1", "qfv-calibration 1\r\ndrive linear\r\nfactor 0.03125 1e-5\r\ncentre 256.5 0.01\r\nfoils F.ASC\r\n", "auto",
       0, "; calibration foil:cal.txt (F.ASC, linear:0.03125,256.5), isomer shifts relative to alpha-iron"},
      {"version 1, negative factor", "qfv-calibration 1\r\ndrive linear\r\nfactor -0.03125 1e-5\r\ncentre 256.5 0.01\r\n",
       "auto", 0, "linear:-0.03125,256.5, reversed drive)"},
      {"version 10", "qfv-calibration 10\r\ndrive linear\r\nfactor 0.03125 1e-5\r\ncentre 256.5 0.01\r\n", "auto", 2,
       "a calibration file of an unknown version (10; this program reads 1 and 2)"},
      {"negative amplitude", "qfv-calibration 1\r\ndrive sinusoidal\r\namplitude -8 0.01\r\ncentre 256.5 0.01\r\n", "auto", 2,
       "the amplitude must be above 0"},
      {"reversed with a positive factor",
       "qfv-calibration 2\r\ndrive linear\r\nfactor 0.03125 1e-5\r\ncentre 256.5 0.01\r\ndirection reversed\r\nfold 512.5\r\n",
       "auto", 2, "a reversed linear drive has a negative factor"},
      {"version 2 without direction", "qfv-calibration 2\r\ndrive linear\r\nfactor 0.03125 1e-5\r\ncentre 256.5 0.01\r\n",
       "auto", 2, "needs its direction"},
      {"a folding point past the channels",
       "qfv-calibration 2\r\ndrive linear\r\nfactor 0.03125 1e-5\r\ncentre 256.5 0.01\r\ndirection recorded\r\nfold 5000\r\n",
       "auto", 2, "the folding point is 0 or a channel from 1 to 1024"},
      {"the foil's point from version 2",
       "qfv-calibration 2\r\ndrive linear\r\nfactor 0.03125 1e-5\r\ncentre 256.5 0.01\r\ndirection recorded\r\nfold 512.5\r\n",
       "foil", 0, "; folded at 512.5 (the foil's point)"},
      {"no point in version 1", "qfv-calibration 1\r\ndrive linear\r\nfactor 0.03125 1e-5\r\ncentre 256.5 0.01\r\n", "foil", 2,
       "--fold foil: cal.txt holds no folding point"},
  };
  test::Workspace ws;
  std::filesystem::copy(QFV_SOURCE_DIR "/examples/demo", ws.dir(), std::filesystem::copy_options::recursive);
  ws.write("start.txt", "2.0E6\n4.0E4\n0\n33\n0\n0.25\n");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ws.write("cal.txt", c.text);
    const QfvRun r = runQfv(ws, std::string("fit --tmatrix TM/FESEXT.TM --start start.txt --fold ") + c.fold +
                                    " --calibrate foil:cal.txt SPECTRA/FE-FOIL.ASC");
    EXPECT_EQ(r.status, c.status) << r.out << r.err;
    EXPECT_NE((r.status == 0 ? r.out : r.err).find(c.expected), std::string::npos) << r.out << r.err;
  }
}

// The errors of a fit whose model is worse than the counting statistics (the line width
// fixed off its value): scaled by the root of the reduced chi-square, or the statistical ones;
// the JSON holds both whichever is shown, and the folding point with where it came from.
TEST(ErrorConventions, StatisticalErrorsAndBothInTheJson) {
  test::Workspace ws;
  std::filesystem::copy(QFV_SOURCE_DIR "/examples/demo", ws.dir(), std::filesystem::copy_options::recursive);
  ws.write("start.txt", "2.0E6\n4.0E4\n0\n33\n0\n0.30\n");
  const std::string fit = "fit --tmatrix TM/FESEXT.TM --start start.txt --fold auto --calibrate linear:0.03125,256.5 "
                          "--fix 6 SPECTRA/FE-FOIL.ASC ";
  const QfvRun scaled = runQfv(ws, fit + "--json scaled.json --csv scaled.csv");
  const QfvRun statistical = runQfv(ws, fit + "--errors statistical --json statistical.json");
  ASSERT_EQ(scaled.status, 0) << scaled.err;
  ASSERT_EQ(statistical.status, 0) << statistical.err;
  EXPECT_NE(statistical.out.find("; statistical errors"), std::string::npos) << statistical.out;
  EXPECT_NE(scaled.out.find("; folded at 512.5 (its own search)"), std::string::npos) << scaled.out;
  EXPECT_NE(ws.read("scaled.csv").find(",fold_point,fold_from\n"), std::string::npos);
  EXPECT_NE(ws.read("scaled.csv").find(",512.5,search\n"), std::string::npos) << ws.read("scaled.csv");

  const auto a = nlohmann::json::parse(ws.read("scaled.json"));
  const auto b = nlohmann::json::parse(ws.read("statistical.json"));
  EXPECT_EQ(a["errors"], "scaled");
  EXPECT_EQ(b["errors"], "statistical");
  const auto& s = a["spectra"][0];
  EXPECT_EQ(s["fold"]["point"], 512.5);
  EXPECT_EQ(s["fold"]["from"], "search");
  const double reduced = s["reducedChiSquare"].get<double>();
  ASSERT_GT(reduced, 2.0);
  for (size_t k = 0; k < 5; ++k) {
    SCOPED_TRACE(k);
    const auto& p = s["parameters"][k];
    const auto& q = b["spectra"][0]["parameters"][k];
    const double scaledError = p["scaledError"].get<double>(), statisticalError = p["statisticalError"].get<double>();
    EXPECT_EQ(p["error"].get<double>(), scaledError);
    EXPECT_EQ(q["error"].get<double>(), q["statisticalError"].get<double>());
    EXPECT_EQ(q["scaledError"].get<double>(), scaledError);
    EXPECT_NEAR(statisticalError, scaledError / std::sqrt(reduced), 1E-6 * scaledError);
  }
  EXPECT_TRUE(s["parameters"][5]["statisticalError"].is_null());  // fixed
}

TEST(CalibrateOptions, RefusedWithTheirReason) {
  struct Case {
    const char* args;
    const char* message;
  };
  const Case cases[] = {
      {"--max-residual 0 F.ASC", "--max-residual takes a tolerance in mm/s above 0"},
      {"--max-residual much F.ASC", "--max-residual takes a tolerance in mm/s above 0"},
      {"--source-shift -0.11x F.ASC", "--source-shift takes alpha-iron's isomer shift against the source in mm/s"},
      {"--source-shift nan F.ASC", "--source-shift takes alpha-iron's isomer shift"},
      {"--folded --fold auto F.ASC", "--folded and --fold exclude each other"},
  };
  test::Workspace ws;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args);
    const QfvRun r = runQfv(ws, std::string("calibrate ") + c.args);
    EXPECT_EQ(r.status, 2);
    EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
  }
}

}  // namespace
}  // namespace qfv
