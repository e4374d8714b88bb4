// "qfv fit --model" run as a user runs it: a sextet fitted as a site and as the equivalent
// T-matrix, and model files that are refused before anything is fitted.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cmath>
#include <nlohmann/json.hpp>
#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

#include "fit/sites/site_lines.h"
#include "dialogs/working_forms.h"
#include "tests/support/qfv_run.h"
#include "tests/support/workspace.h"
#include "tools/demo_spectra.h"

namespace qfv {
namespace {

using test::QfvRun;
using test::runQfv;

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

std::string text(const std::vector<std::pair<std::string, std::string>>& row, const std::string& name) {
  for (const auto& [k, v] : row)
    if (k == name) return v;
  ADD_FAILURE() << "no column " << name;
  return "?";
}

double field(const std::vector<std::pair<std::string, std::string>>& row, const std::string& name) {
  const std::string v = text(row, name);
  return v == "?" ? std::nan("") : std::strtod(v.c_str(), nullptr);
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
    const double tv = field(tr, p.tmatrix) * p.factor, te = field(tr, std::string(p.tmatrix) + "_error") * p.factor;
    const double mv = field(mr, p.site), me = field(mr, std::string(p.site) + "_error");
    // The T-matrix fit computes in single precision: agreement far inside the error.
    EXPECT_NEAR(mv, tv, 0.02 * te);
    EXPECT_NEAR(me, te, 0.01 * te);
    EXPECT_NEAR(mv, p.truth, 4.0 * me);
  }
  EXPECT_NEAR(field(mr, "chi_square"), field(tr, "chi_square"), 0.01);
  EXPECT_NEAR(field(mr, "reduced_chi_square"), field(tr, "reduced_chi_square"), 1E-4);
  // The site's area as the T-matrix fit gives its site's.
  EXPECT_NEAR(field(mr, "fe_area"), field(tr, "Amplitude_area"), 0.02 * field(tr, "Amplitude_area_error"));
  EXPECT_NEAR(field(mr, "fe_area_error"), field(tr, "Amplitude_area_error"), 0.01 * field(tr, "Amplitude_area_error"));
  EXPECT_EQ(field(mr, "fe_fraction"), 1.0);
  EXPECT_NE(m.out.find("; sites: fe area = "), std::string::npos) << m.out;
}

// A field distribution (Gaussian, 27 T, sigma 3 T, as sharp sextets a quarter tesla apart)
// with a doublet, on the demo velocity scale.
std::string distributionSpectrum() {
  std::vector<demo::Line> lines;
  const double share[6] = {3, 2, 1, 1, 2, 3};
  auto add = [&](double position, double area, double width) {
    lines.push_back({position, 2.0 * area / (kPi * width) / kBase, width});
  };
  for (double b = 15.0; b <= 39.0; b += 0.25) {
    const double p = std::exp(-0.5 * (b - 27.0) * (b - 27.0) / 9.0) / (3.0 * std::sqrt(2.0 * kPi)) * 0.25;
    for (size_t i = 0; i < 6; ++i) add(0.1 + sites::kSextetMmPerSPerTesla[i] * b, 2.4E5 * p * share[i] / 12.0, 0.25);
  }
  add(0.35 - 0.4, 3.0E4, 0.3);
  add(0.35 + 0.4, 3.0E4, 0.3);
  return demo::asciiImage(Title("synthetic distribution"), demo::foldedSpectrum(lines, kBase, 91));
}

const char* const kDistributionModel = R"([background]
base_line = 1.0e6
[dist]
kind = "field_distribution"
min = 12.0
max = 42.0
bins = 31
smoothing = 0.3
isomer_shift = 0.0
width = { value = 0.25, fixed = true }
[para]
kind = "doublet"
isomer_shift = 0.3
quadrupole_splitting = 0.7
width = 0.3
area = 5.0e4
)";

TEST(ModelFitCommand, DistributionGoesToTheDocumentTheCurveTablesAndTwoFigures) {
  test::Workspace ws;
  ws.writeProfile({{3, 1}});
  ws.write("S.ASC", distributionSpectrum());
  ws.write("D.toml", kDistributionModel);
  const QfvRun r = runQfv(ws, std::string("fit --model D.toml") + kCalibration +
                                  "--json s.json --csv s.csv --export curves --plot figures --plot-format svg,png S.ASC");
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  const nlohmann::json doc = nlohmann::json::parse(ws.read("s.json"));
  EXPECT_EQ(doc.at("model"), "D.toml");
  const nlohmann::json& s = doc.at("spectra").at(0);
  EXPECT_NE(s.at("method").get<std::string>().find("non-negative"), std::string::npos);
  const nlohmann::json& d = s.at("distributions").at(0);
  EXPECT_EQ(d.at("site"), "dist");
  ASSERT_EQ(d.at("bins").size(), 31u);
  double total = 0.0, mean = 0.0;
  for (const auto& b : d.at("bins")) {
    total += b.at("probability").get<double>();
    mean += b.at("probability").get<double>() * b.at("centre").get<double>();
    EXPECT_GE(b.at("error").get<double>(), 0.0);
  }
  EXPECT_NEAR(total, 1.0, 1E-9);
  EXPECT_NEAR(d.at("mean").at("value").get<double>(), mean, 1E-9);
  EXPECT_NEAR(mean, 27.0, 3.0 * d.at("mean").at("error").get<double>());
  EXPECT_NEAR(d.at("sigma").at("value").get<double>(), 3.0, 3.0 * d.at("sigma").at("error").get<double>());
  // Areas and fractions: the truth within their errors, the fractions adding up to one.
  const nlohmann::json& sites = s.at("sites");
  ASSERT_EQ(sites.size(), 2u);
  EXPECT_EQ(sites[0].at("name"), "dist");
  EXPECT_NEAR(sites[0].at("area").get<double>(), 2.4E5, 3.0 * sites[0].at("areaError").get<double>());
  EXPECT_NEAR(sites[1].at("area").get<double>(), 6.0E4, 3.0 * sites[1].at("areaError").get<double>());
  EXPECT_NEAR(sites[0].at("fraction").get<double>() + sites[1].at("fraction").get<double>(), 1.0, 1E-12);
  EXPECT_NEAR(sites[0].at("fraction").get<double>(), 0.8, 3.0 * sites[0].at("fractionError").get<double>());
  const auto row = csvRow(ws.read("s.csv"));
  EXPECT_NEAR(field(row, "para_fraction"), sites[1].at("fraction").get<double>(), 1E-8);
  // Parameters by name, each with its error; the covariance of the free ones.
  EXPECT_EQ(s.at("parameters").at(0).at("name"), "background.base_line");
  EXPECT_EQ(s.at("covariance").at("matrix").size(), s.at("covariance").at("parameters").size());

  // The curve table: every channel, the model the base line plus each site's lines.
  std::istringstream table(ws.read("curves/S.tsv"));
  std::string line;
  std::getline(table, line);
  EXPECT_EQ(line, "channel\tvelocity\tcounts\terror\tmodel\tbase_line\tdist\tpara");
  int rows = 0;
  while (std::getline(table, line)) {
    ++rows;
    double f[8];
    std::istringstream in(line);
    for (double& x : f) in >> x;
    // Nine digits of a million counts: each of the three sums rounded to 0.005.
    EXPECT_NEAR(f[4], f[6] + f[7] - f[5], 2E-2) << line;
  }
  EXPECT_EQ(rows, 512);
  EXPECT_NE(ws.read("curves/S-distribution.tsv").find("dist\tfield\t27\t"), std::string::npos);
  for (const char* file : {"figures/S.svg", "figures/S.png", "figures/S-distribution.svg", "figures/S-distribution.png"})
    EXPECT_GT(ws.read(file).size(), 1000u) << file;
}

TEST(ModelFitCommand, FixByIndexAndChainFromThePreviousResult) {
  test::Workspace ws;
  ws.writeProfile({{3, 1}});
  ws.write("S.ASC", sextetSpectrum());
  ws.write("T.ASC", sextetSpectrum());
  ws.write("SEXTET.toml", kModel);
  // Value 2 is fe.isomer_shift.
  const QfvRun fixed = runQfv(ws, std::string("fit --model SEXTET.toml --fix 2") + kCalibration + "--csv f.csv S.ASC");
  // The shift is 0.12: fixed at 0 the fit converges, warning of its improbable chi-square.
  ASSERT_EQ(fixed.status, 3) << fixed.out << fixed.err;
  EXPECT_NE(fixed.out.find("fe.isomer_shift = 0 (fixed)"), std::string::npos) << fixed.out;
  EXPECT_NE(fixed.out.find("S.ASC: converged"), std::string::npos) << fixed.out;
  EXPECT_NE(fixed.out.find("; warning: chi-square"), std::string::npos) << fixed.out;
  const auto row = csvRow(ws.read("f.csv"));
  EXPECT_EQ(field(row, "fe.isomer_shift"), 0.0);
  EXPECT_EQ(text(row, "fe.isomer_shift_error"), "");
  EXPECT_EQ(text(row, "fe.isomer_shift_fixed"), "1");
  EXPECT_EQ(text(row, "fe.width_fixed"), "0");

  struct Refused {
    const char* fix;
    const char* message;
  };
  for (const Refused& c : {Refused{"8", "--fix 8: the model has 7 values"},
                           Refused{"1,2,3,4,5,6,7", "--fix: at least one value must stay free"}}) {
    const QfvRun r = runQfv(ws, std::string("fit --model SEXTET.toml --fix ") + c.fix + kCalibration + "S.ASC");
    EXPECT_EQ(r.status, 2);
    EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
  }

  // The second spectrum is the first again: from the first's result it has nothing to do.
  auto iterations = [](const std::string& out, const std::string& file) {
    const size_t at = out.find(file + ": converged, ");
    return at == std::string::npos ? -1 : std::atoi(out.c_str() + at + file.size() + 13);
  };
  const QfvRun plain = runQfv(ws, std::string("fit --model SEXTET.toml") + kCalibration + "S.ASC T.ASC");
  const QfvRun chained = runQfv(ws, std::string("fit --model SEXTET.toml --chain") + kCalibration + "S.ASC T.ASC");
  ASSERT_EQ(chained.status, 0) << chained.out << chained.err;
  EXPECT_GE(iterations(plain.out, "T.ASC"), 2) << plain.out;
  EXPECT_LE(iterations(chained.out, "T.ASC"), 1) << chained.out;
  EXPECT_EQ(iterations(chained.out, "S.ASC"), iterations(plain.out, "S.ASC"));
}

TEST(ModelFitCommand, ValueOnABoundIsMarkedWarnedAndEndsWithItsOwnStatus) {
  test::Workspace ws;
  ws.writeProfile({{3, 1}});
  ws.write("S.ASC", sextetSpectrum());
  // The field is 31 T; a max of 30.5 holds it there.
  std::string bounded = kModel;
  bounded.replace(bounded.find("hyperfine_field = 30.0"), 22, "hyperfine_field = { value = 30.0, max = 30.5 }");
  ws.write("B.toml", bounded);
  ws.write("SEXTET.toml", kModel);
  const QfvRun r = runQfv(ws, std::string("fit --model B.toml") + kCalibration + "--csv b.csv --json b.json S.ASC");
  EXPECT_EQ(r.status, 3) << r.out << r.err;
  EXPECT_NE(r.out.find("S.ASC: converged"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("fe.hyperfine_field = 30.500 \u00b1 0.026 (at bound)"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("; warning: fe.hyperfine_field is at its upper bound 30.5"), std::string::npos) << r.out;
  const auto row = csvRow(ws.read("b.csv"));
  std::string atBound, warnings;
  for (const auto& [k, v] : row) {
    if (k == "at_bound") atBound = v;
    if (k == "warnings") warnings = v;
  }
  EXPECT_EQ(atBound, "fe.hyperfine_field");
  EXPECT_NE(warnings.find("fe.hyperfine_field is at its upper bound"), std::string::npos) << warnings;
  const nlohmann::json doc = nlohmann::json::parse(ws.read("b.json"));
  const nlohmann::json& s = doc.at("spectra").at(0);
  EXPECT_EQ(s.at("status"), "converged");
  bool marked = false;
  for (const auto& p : s.at("parameters")) {
    EXPECT_EQ(p.at("atBound").get<bool>(), p.at("name") == "fe.hyperfine_field") << p.at("name");
    marked = marked || p.at("atBound").get<bool>();
  }
  EXPECT_TRUE(marked);
  EXPECT_FALSE(s.at("warnings").empty());

  // The good fit: exit status 0, no warning; AIC, AICc and BIC by hand from its chi-square,
  // its six free values and its channels (those of its fit bounds: every one has counts).
  const QfvRun good = runQfv(ws, std::string("fit --model SEXTET.toml") + kCalibration + "--csv g.csv --json g.json S.ASC");
  EXPECT_EQ(good.status, 0) << good.out << good.err;
  EXPECT_EQ(good.out.find("warning"), std::string::npos) << good.out;
  const nlohmann::json goodDoc = nlohmann::json::parse(ws.read("g.json"));
  const nlohmann::json& g = goodDoc.at("spectra").at(0);
  EXPECT_TRUE(g.at("warnings").empty());
  const double chi2 = g.at("chiSquare").get<double>(), k = 6.0;
  const double n = g.at("fitBounds").at("last").get<double>() - g.at("fitBounds").at("first").get<double>() + 1.0;
  const nlohmann::json& st = g.at("statistics");
  EXPECT_EQ(st.at("fittedValues").get<double>(), k);
  EXPECT_EQ(st.at("channels").get<double>(), n);
  EXPECT_NEAR(st.at("aic").get<double>(), chi2 + 2.0 * k, 1E-9);
  EXPECT_NEAR(st.at("aicc").get<double>(), chi2 + 2.0 * k + 2.0 * k * (k + 1.0) / (n - k - 1.0), 1E-9);
  EXPECT_NEAR(st.at("bic").get<double>(), chi2 + k * std::log(n), 1E-9);
  EXPECT_GT(st.at("chiSquareProbability").get<double>(), 1.0E-3);
  const nlohmann::json& runs = st.at("runsTest");
  EXPECT_EQ(runs.at("positive").get<int>() + runs.at("negative").get<int>(), n);
  EXPECT_GT(runs.at("probability").get<double>(), 1.0E-3);
  const auto goodRow = csvRow(ws.read("g.csv"));
  EXPECT_NEAR(field(goodRow, "bic"), st.at("bic").get<double>(), 1E-6 * chi2);
  EXPECT_NE(good.out.find(", BIC "), std::string::npos) << good.out;
}

TEST(ModelFitCommand, BootstrapAndLikelihoodProfileBesideTheCovarianceErrors) {
  test::Workspace ws;
  ws.writeProfile({{3, 1}});
  ws.write("S.ASC", sextetSpectrum());
  ws.write("SEXTET.toml", kModel);
  const QfvRun r = runQfv(ws, std::string("fit --model SEXTET.toml") + kCalibration +
                                  "-j 4 --errors bootstrap:120 --likelihood-profile fe.hyperfine_field --csv b.csv --json b.json S.ASC");
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_NE(r.out.find("; parametric bootstrap of 120 copies: background.base_line scatter"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("; likelihood profile of fe.hyperfine_field: 68 % interval ["), std::string::npos) << r.out;
  const nlohmann::json doc = nlohmann::json::parse(ws.read("b.json"));
  const nlohmann::json& s = doc.at("spectra").at(0);
  const nlohmann::json& b = s.at("bootstrap");
  EXPECT_EQ(b.at("copies"), 120);
  for (const auto& p : s.at("parameters")) {
    if (p.at("fixed").get<bool>()) continue;
    bool found = false;
    for (const auto& v : b.at("values"))
      if (v.at("name") == p.at("name")) {
        found = true;
        // 120 copies know the scatter to about 7 %.
        EXPECT_NEAR(v.at("scatter").get<double>() / p.at("error").get<double>(), 1.0, 0.25) << p.at("name");
        EXPECT_LT(v.at("p16").get<double>(), p.at("value").get<double>()) << p.at("name");
        EXPECT_GT(v.at("p84").get<double>(), p.at("value").get<double>()) << p.at("name");
      }
    EXPECT_TRUE(found) << p.at("name");
  }
  const nlohmann::json& prof = s.at("likelihoodProfile");
  double field = 0.0, error = 0.0;
  for (const auto& p : s.at("parameters"))
    if (p.at("name") == "fe.hyperfine_field") field = p.at("value"), error = p.at("error");
  EXPECT_NEAR(prof.at("high").get<double>() - field, error, 0.1 * error);
  EXPECT_NEAR(field - prof.at("low").get<double>(), error, 0.1 * error);
  const auto row = csvRow(ws.read("b.csv"));
  EXPECT_NEAR(::qfv::field(row, "profile_high"), prof.at("high").get<double>(), 1E-6);
  EXPECT_GT(::qfv::field(row, "fe.width_bootstrap_scatter"), 0.0);

  struct Refused {
    const char* options;
    const char* message;
  };
  for (const Refused& c : {Refused{"--errors bootstrap:1", "--errors takes scaled, statistical, bootstrap:N or residual-bootstrap:N"},
                           Refused{"--errors jackknife:10", "--errors takes scaled, statistical, bootstrap:N"},
                           Refused{"--likelihood-profile fe.area_ratio", "not a free value of the model"}}) {
    const QfvRun bad = runQfv(ws, std::string("fit --model SEXTET.toml ") + c.options + kCalibration + "S.ASC");
    EXPECT_EQ(bad.status, 2) << c.options;
    EXPECT_NE(bad.err.find(c.message), std::string::npos) << bad.err;
  }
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
        BadModel{"BinsNotWhole", "[background]\nbase_line = 1e6\n[d]\nkind = \"field_distribution\"\nmin = 10\nmax = 40\n"
                                 "bins = 5.1e24\nisomer_shift = 0\nwidth = 0.3\n", 7, "d: bins must be a whole number"},
        BadModel{"TomlSyntax", "[background]\nbase_line = 1e6\n[a]\nkind = \"singlet\n", 4, ""},
        BadModel{"StartOutsideBounds", "[background]\nbase_line = 1e6\n[a]\nkind = \"singlet\"\nisomer_shift = 0\n"
                                       "width = { value = 2.0, max = 1.0 }\narea = 1e4\n", 6,
                 "start value lies outside min to max"},
        BadModel{"HamiltonianWithoutSplitting", "[background]\nbase_line = 1e6\n[h]\nkind = \"hamiltonian\"\n"
                                                "isomer_shift = 0\nhyperfine_field = 10\nwidth = 0.3\narea = 1e4\n", 3,
                 "site h (hamiltonian) is missing a value for quadrupole_splitting"},
        BadModel{"HamiltonianEtaAboveOne", "[background]\nbase_line = 1e6\n[h]\nkind = \"hamiltonian\"\n"
                                           "isomer_shift = 0\nhyperfine_field = 10\nquadrupole_splitting = 1\n"
                                           "asymmetry = 1.5\nwidth = 0.3\narea = 1e4\n", 8,
                 "h.asymmetry: the start value lies outside min to max"},
        BadModel{"RelaxationWithoutRate", "[background]\nbase_line = 1e6\n[r]\nkind = \"relaxation\"\n"
                                          "isomer_shift = 0\nhyperfine_field = 30\nwidth = 0.3\narea = 1e4\n", 3,
                 "site r (relaxation) is missing a value for rate"},
        BadModel{"RelaxationNegativeRate", "[background]\nbase_line = 1e6\n[r]\nkind = \"relaxation\"\n"
                                           "isomer_shift = 0\nhyperfine_field = 30\nwidth = 0.3\narea = 1e4\nrate = -1e8\n", 9,
                 "r.rate: the start value lies outside min to max"},
        BadModel{"RelaxationTakesNoSigma", "[background]\nbase_line = 1e6\n[r]\nkind = \"relaxation\"\n"
                                           "isomer_shift = 0\nhyperfine_field = 30\nwidth = 0.3\narea = 1e4\nrate = 1e8\n"
                                           "sigma = 0.1\n", 10, "r (relaxation): unknown value \"sigma\""},
        BadModel{"AbsorberUnknownKey", "[background]\nbase_line = 1e6\n[absorber]\nthickness = 3\n", 4,
                 "unknown absorber value \"thickness\" (effective_thickness, source_fraction, source_width)"},
        BadModel{"AbsorberMissingWidth", "[background]\nbase_line = 1e6\n[absorber]\neffective_thickness = 3\n"
                                         "source_fraction = 0.7\n[a]\nkind = \"singlet\"\nisomer_shift = 0\nwidth = 0.3\n"
                                         "area = { value = 1, fixed = true }\n", 3, "[absorber] has no source_width"},
        BadModel{"AbsorberFractionAboveOne", "[background]\nbase_line = 1e6\n[absorber]\neffective_thickness = 3\n"
                                             "source_fraction = 1.2\nsource_width = 0.1\n", 5,
                 "absorber.source_fraction: the start value lies outside min to max"},
        BadModel{"AbsorberAreasAllFree", "[background]\nbase_line = 1e6\n[absorber]\neffective_thickness = 3\n"
                                         "source_fraction = 0.7\nsource_width = 0.1\n[a]\nkind = \"singlet\"\n"
                                         "isomer_shift = 0\nwidth = 0.3\narea = 1\n", 3,
                 "the site areas are shares of effective_thickness: fix one of them"},
        BadModel{"AbsorberWithHistogram", "[background]\nbase_line = 1e6\n[absorber]\neffective_thickness = 3\n"
                                          "source_fraction = 0.7\nsource_width = 0.1\n[d]\nkind = \"field_distribution\"\n"
                                          "min = 10\nmax = 40\nbins = 10\nisomer_shift = 0\nwidth = 0.3\n", 7,
                 "site d: a histogram distribution needs a thin absorber"},
        // Widths, sigmas and areas stay above their floors through a fixed value or a tie.
        BadModel{"FixedNegativeWidth", "[background]\nbase_line = 1e6\n[a]\nkind = \"singlet\"\nisomer_shift = 0\n"
                                       "width = { value = -0.2, fixed = true }\narea = 1e4\n", 6,
                 "a.width: a width cannot be fixed below 0.0001"},
        BadModel{"WidthStartBelowItsFloor", "[background]\nbase_line = 1e6\n[a]\nkind = \"singlet\"\nisomer_shift = 0\n"
                                            "width = { value = -0.2, min = -1.0 }\narea = 1e4\n", 6,
                 "a.width: a width cannot start below 0.0001"},
        BadModel{"FixedNegativeArea", "[background]\nbase_line = 1e6\n[a]\nkind = \"singlet\"\nisomer_shift = 0\n"
                                      "width = 0.3\narea = { value = -1e4, fixed = true }\n", 7,
                 "a.area: an area cannot be fixed below 0"},
        BadModel{"NegativeSigmaComponent", "[background]\nbase_line = 1e6\n[d]\nkind = \"field_distribution\"\n"
                                           "components = 1\nmean = [30.0]\nsigma = [{ value = -1.0, fixed = true }]\n"
                                           "area = [1e5]\nisomer_shift = 0\nwidth = 0.3\n", 7,
                 "d.sigma1: a standard deviation cannot be fixed below 0"},
        BadModel{"TieToFixedGivesNegativeWidth", "[background]\nbase_line = 1e6\n[a]\nkind = \"singlet\"\nisomer_shift = 0\n"
                                                 "width = { value = 0.3, fixed = true }\narea = 1e4\n[b]\nkind = \"singlet\"\n"
                                                 "isomer_shift = 1\nwidth = { tie = \"a.width\", offset = -0.5 }\narea = 1e4\n",
                 11, "b.width: a width cannot go below 0.0001 through its tie to a.width"},
        BadModel{"MirroredTieOutsideSourceBounds", "[background]\nbase_line = 1e6\n[a]\nkind = \"singlet\"\n"
                                                   "isomer_shift = 0\nwidth = 0.3\narea = 1e4\n[b]\nkind = \"singlet\"\n"
                                                   "isomer_shift = 1\nwidth = 0.3\narea = { tie = \"a.area\", factor = -1.0 }\n",
                 12, "b.area: an area cannot go below 0 through its tie to a.area"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace qfv
