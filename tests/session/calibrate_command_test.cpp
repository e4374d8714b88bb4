// qfv calibrate as a user runs it: a raw double foil spectrum on a known scale, a doublet,
// and the saved calibration used by qfv fit.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>

#include <cstdio>
#include <algorithm>
#include <chrono>
#include <thread>
#include <vector>
#include <filesystem>
#include <random>
#include <string>

#include "tests/support/child_run.h"
#include "tests/support/foil_spectra.h"
#include "dialogs/working_forms.h"
#include "tests/support/qfv_run.h"
#include "tests/support/workspace.h"

namespace qfv {
namespace {

using test::QfvRun;
using test::runQfv;

void writeAscii(const test::Workspace& ws, const std::string& name, const std::vector<float>& counts) {
  std::string text = "synthetic foil\r\n";
  for (float c : counts) text += " " + std::to_string(static_cast<long>(c)) + "\r\n";
  ws.write(name, text);
}

TEST(CalibrateCommand, RawDoubleFoilGivesItsScaleAndZeroChannel) {
  test::Workspace ws;
  std::mt19937 random(99);
  writeAscii(ws, "FOIL.ASC", test::rawFoil(test::kLinearFoil, random));
  const QfvRun r = runQfv(ws, "calibrate FOIL.ASC");
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_NE(r.out.find("folded at 512.5 to 512 channels"), std::string::npos) << r.out;
  double scale = 0, scaleError = 0, centre = 0, centreError = 0;
  const size_t at = r.out.find("linear drive: ");
  ASSERT_NE(at, std::string::npos) << r.out;
  ASSERT_EQ(std::sscanf(r.out.c_str() + at, "linear drive: %lf +- %lf mm/s per channel, zero velocity at channel %lf +- %lf",
                        &scale, &scaleError, &centre, &centreError), 4) << r.out;
  EXPECT_NEAR(scale, test::kLinearFoil.scale, 4 * scaleError);
  EXPECT_NEAR(centre, test::kLinearFoil.centre, 4 * centreError);
  EXPECT_NE(r.out.find("drive chi2"), std::string::npos);
  EXPECT_FALSE(ws.exists("FOIL.cal"));
}

TEST(CalibrateCommand, DoubletIsRefused) {
  test::Workspace ws;
  std::filesystem::copy(QFV_SOURCE_DIR "/examples/demo/SPECTRA/DOUBLET.ASC", ws.path("DOUBLET.ASC"));
  const QfvRun r = runQfv(ws, "calibrate DOUBLET.ASC");
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("DOUBLET.ASC: no sextet: 2 minima stand above the noise"), std::string::npos) << r.err;
}

// The demo sextet fitted on the saved foil calibration, on the foil spectrum itself, and on
// the same values typed as linear: gives the same parameters.
TEST(CalibrateCommand, FitWithFoilCalibrationEqualsTheLinearValues) {
  test::Workspace ws;
  std::filesystem::copy(QFV_SOURCE_DIR "/examples/demo", ws.dir(), std::filesystem::copy_options::recursive);
  ws.write("start.txt", "2.0E6\n4.0E4\n0\n33\n0\n0.25\n");
  ASSERT_EQ(runQfv(ws, "calibrate --save cal.txt SPECTRA/FE-FOIL.UNF").status, 0);
  const std::string saved = ws.read("cal.txt");
  double factor = 0, centre = 0;
  const size_t f = saved.find("factor "), c = saved.find("centre ");
  ASSERT_TRUE(f != std::string::npos && c != std::string::npos) << saved;
  factor = std::strtod(saved.c_str() + f + 7, nullptr);
  centre = std::strtod(saved.c_str() + c + 7, nullptr);
  EXPECT_NEAR(factor, 0.03125, 1E-5);

  const std::string fit = "fit --tmatrix TM/FESEXT.TM --start start.txt --fold auto --calibrate ";
  auto parameters = [](const std::string& out) { return out.substr(0, std::min(out.find("; calibration "), out.find('\n'))); };
  const QfvRun file = runQfv(ws, fit + "foil:cal.txt --csv fit.csv SPECTRA/FE-FOIL.ASC");
  const QfvRun spectrum = runQfv(ws, fit + "foil:SPECTRA/FE-FOIL.UNF SPECTRA/FE-FOIL.ASC");
  ASSERT_EQ(file.status, 0) << file.err;
  ASSERT_EQ(spectrum.status, 0) << spectrum.err;
  // The values the line names as typed into the calibration dialog, and the saved ones.
  const size_t at = file.out.find("linear:");
  ASSERT_NE(at, std::string::npos) << file.out;
  const std::string linear = file.out.substr(at, file.out.find(')', at) - at);
  float typedFactor = 0, typedCentre = 0;
  ASSERT_EQ(std::sscanf(linear.c_str(), "linear:%f,%f", &typedFactor, &typedCentre), 2) << linear;
  EXPECT_EQ(typedFactor, static_cast<float>(factor));
  EXPECT_EQ(typedCentre, static_cast<float>(centre));
  const QfvRun typed = runQfv(ws, fit + linear + " SPECTRA/FE-FOIL.ASC");
  ASSERT_EQ(typed.status, 0) << typed.err;
  EXPECT_EQ(parameters(file.out), parameters(typed.out));
  EXPECT_EQ(parameters(spectrum.out), parameters(typed.out));
  EXPECT_NE(file.out.find("; calibration foil:cal.txt (FE-FOIL.UNF, linear:"), std::string::npos) << file.out;
  const std::string table = ws.read("fit.csv");
  EXPECT_NE(table.find(",calibration\n"), std::string::npos);
  EXPECT_NE(table.find(",\"foil:cal.txt (FE-FOIL.UNF, linear:"), std::string::npos) << table;
}

// A calibration of many foils stopped by a signal ends as the signal would have, says so, and
// saves nothing; one the signal came too late for is whole.
TEST(CalibrateCommand, StoppedBySignalSavesNothing) {
  test::Workspace ws;
  std::filesystem::copy(QFV_SOURCE_DIR "/examples/demo/SPECTRA/FE-FOIL.UNF", ws.path("F0.UNF"));
  std::vector<std::string> args = {"calibrate", "--save", "out.cal"};
  for (int i = 0; i < 4000; ++i) {
    const std::string name = "F" + std::to_string(i) + ".UNF";
    if (i > 0) std::filesystem::create_hard_link(ws.path("F0.UNF"), ws.path(name));
    args.push_back(name);
  }
  auto start = [&] { return test::startQfv(ws, args); };
  auto hidden = [&] {
    int n = 0;
    for (const auto& e : std::filesystem::directory_iterator(ws.dir())) n += e.path().filename().string()[0] == '.';
    return n;
  };
  const auto begun = std::chrono::steady_clock::now();
  int status = 0;
  ::waitpid(start(), &status, 0);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << ws.read("run.err");
  const auto whole = std::chrono::steady_clock::now() - begun;
  int stopped = 0, told = 0;
  for (int run = 0; run < 6; ++run) {
    std::filesystem::remove(ws.path("out.cal"));
    const int sig = run % 2 ? SIGTERM : SIGINT;
    const pid_t pid = start();
    std::this_thread::sleep_for(whole * (run + 1) / 10);
    ASSERT_EQ(::kill(pid, sig), 0);
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    EXPECT_EQ(hidden(), 0) << "a temporary file stayed behind";
    if (WIFEXITED(status) && WEXITSTATUS(status) == 0) {
      EXPECT_TRUE(ws.exists("out.cal"));
      continue;
    }
    ++stopped;
    ASSERT_TRUE(WIFSIGNALED(status)) << status << ws.read("run.err");
    EXPECT_EQ(WTERMSIG(status), sig);
    EXPECT_FALSE(ws.exists("out.cal"));
    // Empty only when the signal came before the program had started.
    const std::string err = ws.read("run.err");
    if (err.empty()) continue;
    ++told;
    EXPECT_NE(err.find(sig == SIGINT ? "qfv calibrate: stopped by SIGINT" : "qfv calibrate: stopped by SIGTERM"),
              std::string::npos) << err;
    EXPECT_EQ(ws.read("run.out").find("mean of"), std::string::npos);
  }
  EXPECT_GT(told, 0) << stopped << " runs stopped, none said so";
}

}  // namespace
}  // namespace qfv
