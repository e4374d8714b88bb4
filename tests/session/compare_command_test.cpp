// "qfv compare" on seeded spectra: the model the spectrum holds is preferred, an extra site on
// a one-site spectrum is not, and a comparison without two models is refused.
#include <gtest/gtest.h>

#include <sstream>
#include <string>

#include "dialogs/working_forms.h"
#include "tests/support/qfv_run.h"
#include "tests/support/workspace.h"
#include "tools/demo_spectra.h"

namespace qfv {
namespace {

using test::QfvRun;
using test::runQfv;

const char* const kSinglet = "[background]\nbase_line = 1.0e6\n[a]\nkind = \"singlet\"\nisomer_shift = 0.2\nwidth = 0.4\n"
                             "area = 3.0e4\n";
const char* const kDoublet = "[background]\nbase_line = 1.0e6\n[a]\nkind = \"doublet\"\nisomer_shift = 0.2\n"
                             "quadrupole_splitting = 0.5\nwidth = 0.3\narea = 3.0e4\n";
const char* const kTwoSinglets = "[background]\nbase_line = 1.0e6\n[a]\nkind = \"singlet\"\nisomer_shift = 0.2\nwidth = 0.4\n"
                                 "area = 3.0e4\n[b]\nkind = \"singlet\"\n"
                                 "isomer_shift = { value = 1.5, min = -3.0, max = 3.0 }\nwidth = \"a.width\"\n"
                                 "area = 3.0e3\n";

// How many spectra the output prefers the model of this file for.
int preferred(const std::string& out, const std::string& model) {
  std::istringstream in(out);
  int n = 0;
  for (std::string line; std::getline(in, line);) n += line == "  preferred: " + model;
  return n;
}

TEST(CompareCommand, PrefersTheSitesTheSpectrumHolds) {
  test::Workspace ws;
  ws.writeProfile();
  ws.write("S.toml", kSinglet);
  ws.write("D.toml", kDoublet);
  ws.write("T.toml", kTwoSinglets);
  constexpr int kCopies = 20;
  std::string doublets, singlets;
  for (int c = 0; c < kCopies; ++c) {
    const uint64_t seed = 300 + static_cast<uint64_t>(c);
    // A doublet split by 0.6 mm/s, lines 0.3 wide; a singlet of the same area.
    ws.write("D" + std::to_string(c) + ".ASC",
             demo::asciiImage(Title("doublet"), demo::foldedSpectrum({{-0.1, 0.02, 0.3}, {0.5, 0.02, 0.3}}, 1.0E6, seed)));
    ws.write("S" + std::to_string(c) + ".ASC",
             demo::asciiImage(Title("singlet"), demo::foldedSpectrum({{0.2, 0.04, 0.3}}, 1.0E6, seed)));
    doublets += " D" + std::to_string(c) + ".ASC";
    singlets += " S" + std::to_string(c) + ".ASC";
  }
  const std::string calibration = " --calibrate linear:0.03125,256.5 -j 4";
  const QfvRun d = runQfv(ws, "compare S.toml D.toml" + calibration + doublets);
  ASSERT_EQ(d.status, 0) << d.out << d.err;
  EXPECT_GE(preferred(d.out, "D.toml"), 19) << d.out;
  EXPECT_NE(d.out.find("* D.toml  converged"), std::string::npos) << d.out;
  const QfvRun s = runQfv(ws, "compare S.toml T.toml" + calibration + singlets);
  ASSERT_EQ(s.status, 0) << s.out << s.err;
  EXPECT_GE(preferred(s.out, "S.toml"), 19) << s.out;

  const QfvRun one = runQfv(ws, "compare S.toml" + calibration + " D0.ASC");
  EXPECT_EQ(one.status, 2);
  EXPECT_NE(one.err.find("give at least two models"), std::string::npos) << one.err;
  EXPECT_EQ(one.out, "");
}

}  // namespace
}  // namespace qfv
