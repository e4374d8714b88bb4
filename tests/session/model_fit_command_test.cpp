// "qfv fit --model" run as a user runs it: a sextet fitted as a site and as the equivalent
// T-matrix, and model files that are refused before anything is fitted.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cmath>
#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

#include "fit/sites/site_lines.h"
#include "dialogs/working_forms.h"
#include "tests/support/workspace.h"
#include "tools/demo_spectra.h"

namespace qfv {
namespace {

struct QfvRun {
  int status = -1;
  std::string out, err;
};

QfvRun runQfv(const test::Workspace& ws, const std::string& args) {
  const std::string command = "cd '" + ws.dir() + "' && '" QFV_BINARY_DIR "/qfv' " + args + " >run.out 2>run.err </dev/null";
  QfvRun r;
  const int raw = std::system(command.c_str());
  r.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
  r.out = ws.read("run.out");
  r.err = ws.read("run.err");
  return r;
}

// The table's second row by column name.
std::vector<std::pair<std::string, std::string>> csvRow(const std::string& table) {
  std::istringstream in(table);
  std::string header, row;
  std::getline(in, header);
  std::getline(in, row);
  auto split = [](const std::string& s) {
    std::vector<std::string> f;
    std::string cur;
    bool quoted = false;
    for (char c : s) {
      if (c == '"') quoted = !quoted;
      else if (c == ',' && !quoted) f.push_back(cur), cur.clear();
      else if (c != '\r') cur += c;
    }
    f.push_back(cur);
    return f;
  };
  const auto h = split(header), r = split(row);
  std::vector<std::pair<std::string, std::string>> out;
  for (size_t i = 0; i < h.size() && i < r.size(); ++i) out.emplace_back(h[i], r[i]);
  return out;
}

double field(const std::vector<std::pair<std::string, std::string>>& row, const std::string& name) {
  for (const auto& [k, v] : row)
    if (k == name) return std::strtod(v.c_str(), nullptr);
  ADD_FAILURE() << "no column " << name;
  return std::nan("");
}

constexpr double kPi = 3.14159265358979323846;
constexpr double kBase = 1.0E6, kField = 31.0, kShift = 0.12, kQuad = 0.03, kWidth = 0.28, kArea = 1.5E5;

// A folded 512-channel spectrum of one sextet on the demo velocity scale.
std::string sextetSpectrum() {
  std::vector<demo::Line> lines;
  const double share[6] = {3, 2, 1, 1, 2, 3};
  for (size_t i = 0; i < 6; ++i) {
    const double area = kArea * share[i] / 12.0;
    lines.push_back({kShift + sites::kSextetMmPerSPerTesla[i] * kField + sites::kSextetQuadrupole[i] * kQuad,
                     2.0 * area / (kPi * kWidth) / kBase, kWidth});
  }
  return demo::asciiImage(Title("synthetic sextet"), demo::foldedSpectrum(lines, kBase, 77));
}

// The same sextet as a T-matrix in intensity mode: the amplitude parameter is a twelfth of the area.
std::string sextetTmatrix() {
  std::string t = " 6\n0\n0\n 1\n 1\n 3\n 1\nSextet with the site model's line positions\nBase line           \n 1\n";
  t += "Amplitude           \n 3\n 2\n 1\n 1\n 2\n 3\nIsomer shift        \n 1\n 1\n 1\n 1\n 1\n 1\n";
  t += "Hyperfine field     \n";
  char line[40];
  for (double c : sites::kSextetMmPerSPerTesla) {
    std::snprintf(line, sizeof line, " %.10f\n", c);
    t += line;
  }
  t += "Quadrupole shift    \n 1\n -1\n -1\n -1\n -1\n 1\nLine width          \n 1\n 1\n 1\n 1\n 1\n 1\nETM\n";
  return t;
}

const char* const kModel = R"(# the sextet of the T-matrix
[background]
base_line = 1.0e6

[fe]
kind = "sextet"
isomer_shift = 0.0
hyperfine_field = 30.0
quadrupole_shift = 0.0
width = 0.3
area = 1.2e5
)";

const char* const kCalibration = " --calibrate linear:0.03125,256.5 ";

TEST(ModelFitCommand, SextetAsSiteAndAsTmatrixGiveTheSameValuesAndErrors) {
  test::Workspace ws;
  ws.writeProfile({{3, 1}});
  ws.write("S.ASC", sextetSpectrum());
  ws.write("SEXTET.TM", sextetTmatrix());
  ws.write("start.txt", "1.0E6\n1.0E4\n0\n30\n0\n0.3\n");
  ws.write("SEXTET.toml", kModel);
  const QfvRun t = runQfv(ws, std::string("fit --tmatrix SEXTET.TM --start start.txt") + kCalibration + "--csv t.csv S.ASC");
  ASSERT_EQ(t.status, 0) << t.out << t.err;
  const QfvRun m = runQfv(ws, std::string("fit --model SEXTET.toml") + kCalibration + "--csv m.csv S.ASC");
  ASSERT_EQ(m.status, 0) << m.out << m.err;
  EXPECT_NE(m.out.find("S.ASC: converged"), std::string::npos) << m.out;
  EXPECT_NE(m.out.find("Levenberg-Marquardt with bounds"), std::string::npos) << m.out;
  const auto tr = csvRow(ws.read("t.csv")), mr = csvRow(ws.read("m.csv"));
  struct Pair {
    const char* tmatrix;
    const char* site;
    double factor;  // site value per T-matrix value
    double truth;
  };
  const Pair pairs[] = {{"Base line", "background.base_line", 1.0, kBase},
                        {"Amplitude", "fe.area", 12.0, kArea},
                        {"Isomer shift", "fe.isomer_shift", 1.0, kShift},
                        {"Hyperfine field", "fe.hyperfine_field", 1.0, kField},
                        {"Quadrupole shift", "fe.quadrupole_shift", 1.0, kQuad},
                        {"Line width", "fe.width", 1.0, kWidth}};
  for (const Pair& p : pairs) {
    SCOPED_TRACE(p.site);
    const double tv = field(tr, p.tmatrix) * p.factor, te = field(tr, std::string(p.tmatrix) + " error") * p.factor;
    const double mv = field(mr, p.site), me = field(mr, std::string(p.site) + " error");
    // The T-matrix fit computes in single precision: agreement far inside the error.
    EXPECT_NEAR(mv, tv, 0.02 * te);
    EXPECT_NEAR(me, te, 0.01 * te);
    EXPECT_NEAR(mv, p.truth, 4.0 * me);
  }
  EXPECT_NEAR(field(mr, "chi_square"), field(tr, "chi_square"), 0.01);
  EXPECT_NEAR(field(mr, "reduced_chi_square"), field(tr, "reduced_chi_square"), 1E-4);
}

struct BadModel {
  const char* name;
  const char* text;
  int line;
  const char* message;
};

class ModelFileRefused : public ::testing::TestWithParam<BadModel> {};

TEST_P(ModelFileRefused, NamesTheLineAndFitsNothing) {
  const BadModel& c = GetParam();
  test::Workspace ws;
  ws.writeProfile();
  ws.write("S.ASC", sextetSpectrum());
  ws.write("BAD.toml", c.text);
  const QfvRun r = runQfv(ws, std::string("fit --model BAD.toml") + kCalibration + "--csv out.csv S.ASC");
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err.find("qfv fit: BAD.toml:" + std::to_string(c.line) + ": "), 0u) << r.err;
  EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
  EXPECT_FALSE(ws.exists("out.csv"));
}

INSTANTIATE_TEST_SUITE_P(
    Errors, ModelFileRefused,
    ::testing::Values(
        BadModel{"UnknownKind", "[background]\nbase_line = 1e6\n[a]\nkind = \"octet\"\nwidth = 0.3\n", 4,
                 "site a: unknown kind \"octet\""},
        BadModel{"MissingValue", "[background]\nbase_line = 1e6\n[a]\nkind = \"singlet\"\nisomer_shift = 0\n"
                                 "width = { min = 0.1 }\narea = 1e4\n", 6, "a.width: missing value"},
        BadModel{"MissingParameter", "[background]\nbase_line = 1e6\n\n[a]\nkind = \"singlet\"\nisomer_shift = 0\narea = 1\n",
                 4, "site a (singlet) is missing a value for width"},
        BadModel{"TieToNoSite", "[background]\nbase_line = 1e6\n[a]\nkind = \"singlet\"\nisomer_shift = \"b.isomer_shift\"\n"
                                "width = 0.3\narea = 1e4\n", 5, "a.isomer_shift: tie to b.isomer_shift: there is no site b"},
        BadModel{"TieCycle", "[background]\nbase_line = 1e6\n[a]\nkind = \"singlet\"\nisomer_shift = \"c.isomer_shift\"\n"
                             "width = 0.3\narea = 1e4\n[c]\nkind = \"singlet\"\n"
                             "isomer_shift = { tie = \"a.isomer_shift\", offset = 0.1 }\nwidth = 0.3\narea = 1e4\n",
                 5, "the ties form a cycle: a.isomer_shift -> c.isomer_shift -> a.isomer_shift"},
        BadModel{"TomlSyntax", "[background]\nbase_line = 1e6\n[a]\nkind = \"singlet\n", 4, ""},
        BadModel{"StartOutsideBounds", "[background]\nbase_line = 1e6\n[a]\nkind = \"singlet\"\nisomer_shift = 0\n"
                                       "width = { value = 2.0, max = 1.0 }\narea = 1e4\n", 6,
                 "start value lies outside min to max"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace qfv
