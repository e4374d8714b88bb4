// The figure module: qfv fit loads Cairo and its libraries only for --plot, from the module
// beside the program, and says so plainly when the module is not there.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "tests/support/workspace.h"
#include "dialogs/working_forms.h"

namespace qfv {
namespace {

namespace fs = std::filesystem;

struct ProgramRun {
  int status = -1;
  std::string out, err;
};

// program (a path) with args in the workspace, the dynamic loader's file log on stderr.
ProgramRun runProgram(const test::Workspace& ws, const std::string& program, const std::string& args) {
  const std::string command =
      "cd '" + ws.dir() + "' && LD_DEBUG=files '" + program + "' " + args + " >run.out 2>run.err </dev/null";
  ProgramRun r;
  const int raw = std::system(command.c_str());
  r.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
  r.out = ws.read("run.out");
  r.err = ws.read("run.err");
  return r;
}

bool contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

class FigureModuleTest : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::copy(QFV_SOURCE_DIR "/examples/demo", ws_.dir(), fs::copy_options::recursive);
    ws_.write("start.txt", "2.0E6\n4.0E4\n0\n33\n0\n0.25\n");
  }
  static std::string fit(const std::string& more) {
    return "fit --tmatrix TM/FESEXT.TM --start start.txt --fold auto --calibrate linear:0.03125,256.5 " + more +
           " SPECTRA/FE-FOIL.ASC";
  }
  test::Workspace ws_;
};

TEST_F(FigureModuleTest, CairoLoadsOnlyForFigures) {
  const std::string qfv = QFV_BINARY_DIR "/qfv";
  for (const std::string& args : {std::string("fit --help"), fit("")}) {
    SCOPED_TRACE(args);
    const ProgramRun r = runProgram(ws_, qfv, args);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_FALSE(contains(r.err, "libcairo")) << r.err;
    EXPECT_FALSE(contains(r.err, "libqfvfigures.so")) << r.err;
  }
  const ProgramRun r = runProgram(ws_, qfv, fit("--plot figures"));
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(contains(r.err, "libqfvfigures.so")) << r.err;
  EXPECT_TRUE(contains(r.err, "libcairo")) << r.err;
  EXPECT_TRUE(ws_.exists("figures/FE-FOIL.svg"));
  EXPECT_TRUE(ws_.exists("figures/FE-FOIL.png"));
}

// A program copied without its module fits as before and refuses only the figures.
TEST_F(FigureModuleTest, MissingModuleFailsTheFigureWithItsName) {
  fs::create_directories(ws_.path("bin"));
  fs::copy_file(QFV_BINARY_DIR "/qfv", ws_.path("bin/qfv"));
  const std::string qfv = ws_.path("bin/qfv");

  const ProgramRun plain = runProgram(ws_, qfv, fit("--csv fit.csv"));
  EXPECT_EQ(plain.status, 0) << plain.err;
  EXPECT_EQ(plain.out.rfind("SPECTRA/FE-FOIL.ASC: converged", 0), 0u) << plain.out;

  const ProgramRun r = runProgram(ws_, qfv, fit("--plot figures"));
  EXPECT_EQ(r.status, 2) << r.err;
  const std::string expected = "figures need the module beside the program, which cannot be loaded: " +
                               ws_.path("bin/libqfvfigures.so") + ": cannot open shared object file";
  EXPECT_TRUE(contains(r.out, "SPECTRA/FE-FOIL.ASC: error: " + expected)) << r.out;
  EXPECT_TRUE(contains(r.err, expected)) << r.err;
  EXPECT_FALSE(ws_.exists("figures/FE-FOIL.svg"));
  EXPECT_FALSE(ws_.exists("figures/FE-FOIL.png"));
}

}  // namespace
}  // namespace qfv
