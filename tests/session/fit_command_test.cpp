// "qfv fit" run as a user runs it: the built program in a directory of its own, its output,
// its files and its exit status.
#include <algorithm>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "app/fit_command.h"
#include "job/spectrum_job.h"
#include "dialogs/working_forms.h"
#include "display/plot_file.h"
#include "tests/support/env_setting.h"
#include "tests/support/sine_drive.h"
#include "tests/support/qfv_run.h"
#include "tests/support/workspace.h"
#include "tools/demo_spectra.h"

namespace qfv {
namespace {

namespace fs = std::filesystem;

using test::QfvRun;
using test::runQfv;

std::vector<std::string> lines(const std::string& text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  for (std::string l; std::getline(in, l);) {
    if (!l.empty() && l.back() == '\r') l.pop_back();
    out.push_back(l);
  }
  return out;
}

std::vector<std::string> csvFields(const std::string& row) {
  std::vector<std::string> f;
  std::string cur;
  bool quoted = false;
  for (char c : row) {
    if (c == '"') quoted = !quoted;
    else if (c == ',' && !quoted) f.push_back(cur), cur.clear();
    else cur += c;
  }
  f.push_back(cur);
  return f;
}

void copyDemo(const test::Workspace& ws) {
  fs::copy(QFV_SOURCE_DIR "/examples/demo", ws.dir(), fs::copy_options::recursive | fs::copy_options::overwrite_existing);
}

// The demo profile with the report going to its file and no stop question.
void demoProfile(const test::Workspace& ws, std::initializer_list<std::pair<int, int>> more = {}) {
  std::vector<std::pair<int, int>> o = {{1, 0}, {16, -8}};
  o.insert(o.end(), more.begin(), more.end());
  ws.writeProfile(o, "C:\\SPECTRA", "C:\\TM");
}

const char* const kDemoStart = "2.0E6\n4.0E4\n0\n33\n0\n0.25\n";
const char* const kDemoOptions = "fit --tmatrix TM/FESEXT.TM --start start.txt --fold auto --calibrate linear:0.03125,256.5";

// The report without its date and time.
std::vector<std::string> reportBody(const std::string& text) {
  std::vector<std::string> body;
  for (const std::string& l : lines(text))
    if (l.find("Date     :") == std::string::npos) body.push_back(l);
  return body;
}

// Value and error columns of the report's free-parameter table, by name.
std::vector<std::vector<std::string>> reportParameters(const std::string& text) {
  std::vector<std::vector<std::string>> rows;
  bool inTable = false;
  for (const std::string& l : lines(text)) {
    if (l.find(" Parameter") == 0) {
      inTable = true;
      continue;
    }
    if (!inTable) continue;
    if (l.find("Fixed parameter") != std::string::npos || l.find("Strong correlation") != std::string::npos) break;
    if (l.size() < 22 + 18 + 18) continue;
    auto field = [&](size_t from, size_t width) {
      std::string s = l.substr(from, width);
      return s.substr(s.find_first_not_of(' '));
    };
    std::string name = l.substr(2, 20);
    name.erase(name.find_last_not_of(' ') + 1);
    rows.push_back({name, field(22, 18), field(40, 18)});
  }
  return rows;
}

// The table's value agrees with the report's F18.5 or F16.5 field to its last decimal.
void expectPrintedAs(const std::string& csvValue, const std::string& printed, const std::string& what) {
  const double value = std::strtof(csvValue.c_str(), nullptr);
  EXPECT_LE(std::fabs(value - std::strtod(printed.c_str(), nullptr)), 0.5E-5 + 1E-9) << what << ": " << csvValue
                                                                                      << " printed " << printed;
}

struct EquivalenceCase {
  const char* name;
  const char* fixKeys;    // typed at the parameter entry after the six values
  const char* fixOption;  // the same for qfv fit
  int renormalise;        // option 2
};

class FitCommandEquivalence : public ::testing::TestWithParam<EquivalenceCase> {};

TEST_P(FitCommandEquivalence, SameParametersErrorsAndReportAsTheMenus) {
  const EquivalenceCase& c = GetParam();
  test::Workspace menus;
  copyDemo(menus);
  demoProfile(menus, {{2, c.renormalise}});
  menus.write("keys.txt", std::string("<F1><F1>FE-FOIL.ASC\n<F2><F5>A\n<ESC><F3><F1>0.03125\n\n256.5\n <F2>FESEXT.TM\n <F3>") +
                              kDemoStart + c.fixKeys + " <F5><F6><ESC><ESC><ESC>Q");
  const QfvRun interactive = runQfv(menus, "--script keys.txt");
  ASSERT_EQ(interactive.status, 0) << interactive.err;
  const std::string menuReport = menus.read("SPECTRA/FE-FOIL.REP");
  ASSERT_FALSE(menuReport.empty());

  test::Workspace batch;
  copyDemo(batch);
  demoProfile(batch, {{2, c.renormalise}});
  batch.write("start.txt", kDemoStart);
  const QfvRun r = runQfv(batch, std::string(kDemoOptions) + c.fixOption + " --report rep --csv fit.csv SPECTRA/FE-FOIL.ASC");
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.out.find("SPECTRA/FE-FOIL.ASC: converged"), 0u) << r.out;

  const std::string batchReport = batch.read("rep/FE-FOIL.REP");
  EXPECT_EQ(reportBody(batchReport), reportBody(menuReport));

  // The table holds the values and errors the report prints, digit for digit.
  const std::vector<std::string> table = lines(batch.read("fit.csv"));
  ASSERT_EQ(table.size(), 2u);
  const std::vector<std::string> header = csvFields(table[0]);
  const std::vector<std::string> row = csvFields(table[1]);
  ASSERT_EQ(row.size(), header.size());
  EXPECT_EQ(row[2], "converged");
  const auto printed = reportParameters(menuReport);
  ASSERT_EQ(printed.size(), std::string(c.fixOption).empty() ? 6u : 5u);
  for (const auto& p : printed) {
    const size_t col = static_cast<size_t>(std::find(header.begin(), header.end(), p[0]) - header.begin());
    ASSERT_LT(col + 2, header.size()) << p[0];
    ASSERT_EQ(header[col + 1], p[0] + "_error");
    ASSERT_EQ(header[col + 2], p[0] + "_fixed");
    expectPrintedAs(row[col], p[1], p[0]);
    expectPrintedAs(row[col + 1], p[2], p[0] + "_error");
    EXPECT_EQ(row[col + 2], "0") << p[0];
  }
}

INSTANTIATE_TEST_SUITE_P(Demo, FitCommandEquivalence,
                         ::testing::Values(EquivalenceCase{"AllFree", "\n", "", 0},
                                           EquivalenceCase{"QuadrupoleFixed", "1\n5\n\n", " --fix 5", 0},
                                           EquivalenceCase{"Renormalised", "\n", "", 1}),
                         [](const auto& info) { return std::string(info.param.name); });

struct ErrorCase {
  std::string args;
  int status;
  std::string message;  // on standard error
};

class FitCommandErrors : public ::testing::TestWithParam<ErrorCase> {};

TEST_P(FitCommandErrors, ExitStatusAndMessage) {
  const ErrorCase& c = GetParam();
  test::Workspace ws;
  copyDemo(ws);
  demoProfile(ws);
  ws.write("start.txt", kDemoStart);
  ws.write("five.txt", "2.0E6\n4.0E4\n0\n33\n0\n");
  ws.write("seven.txt", std::string(kDemoStart) + "1\n");
  ws.write("words.txt", "2.0E6\n4.0E4\nzero\n33\n0\n0.25\n");
  ws.write("TM/BROKEN.TM", "6\n0\n0\n1\n1\n3\n1\nTitle\nBase\n1\nAmp\n3\n2\n");
  ws.write("SPECTRA/GARBAGE.ASC", "title\nnot a count\n");
  ws.write("bad.pif", "nothing\n");
  const QfvRun r = runQfv(ws, c.args);
  EXPECT_EQ(r.status, c.status) << r.err;
  EXPECT_NE(r.err.find(c.message), std::string::npos) << "stderr: " << r.err;
}

const std::string kTm = "--tmatrix TM/FESEXT.TM ";
const std::string kOk = kTm + "--start start.txt ";

INSTANTIATE_TEST_SUITE_P(
    Table, FitCommandErrors,
    ::testing::Values(
        ErrorCase{"fit", 2, "--tmatrix FILE is required"},
        ErrorCase{"fit SPECTRA/FE-FOIL.ASC --tmatrix TM/FESEXT.TM", 2, "--start FILE is required"},
        ErrorCase{"fit " + kOk, 2, "no spectrum given"},
        ErrorCase{"fit --tmatrix TM/NONE.TM --start start.txt SPECTRA/FE-FOIL.ASC", 2, "TM/NONE.TM: cannot be read"},
        ErrorCase{"fit --tmatrix TM/BROKEN.TM --start start.txt SPECTRA/FE-FOIL.ASC", 2,
                  "TM/BROKEN.TM: T-matrix format error"},
        ErrorCase{"fit " + kTm + "--start none.txt SPECTRA/FE-FOIL.ASC", 2, "none.txt: cannot be read"},
        ErrorCase{"fit " + kTm + "--start five.txt SPECTRA/FE-FOIL.ASC", 2,
                  "five.txt: 5 start values, but the T-matrix has 6 parameters"},
        ErrorCase{"fit " + kTm + "--start seven.txt SPECTRA/FE-FOIL.ASC", 2,
                  "seven.txt: 7 start values, more than the 6 parameters"},
        ErrorCase{"fit " + kTm + "--start words.txt SPECTRA/FE-FOIL.ASC", 2,
                  "words.txt: line 3 holds no number (\"zero\")"},
        ErrorCase{"fit " + kOk + "--fix 7 SPECTRA/FE-FOIL.ASC", 2, "--fix 7: the T-matrix has 6 parameters"},
        ErrorCase{"fit " + kOk + "--fix 2,2 SPECTRA/FE-FOIL.ASC", 2, "--fix names parameter 2 twice"},
        ErrorCase{"fit " + kOk + "--fix 1,2,3,4,5,6 SPECTRA/FE-FOIL.ASC", 2,
                  "at least one parameter must stay free"},
        ErrorCase{"fit " + kOk + "--fold middle SPECTRA/FE-FOIL.ASC", 2, "--fold takes auto or a folding point"},
        ErrorCase{"fit " + kOk + "--calibrate linear:0.03125 SPECTRA/FE-FOIL.ASC", 2,
                  "--calibrate takes linear:FACTOR,CENTRE"},
        ErrorCase{"fit " + kOk + "--calibrate linear:20000,256 SPECTRA/FE-FOIL.ASC", 2,
                  "the factor must lie between 1E-8 and 10000"},
        ErrorCase{"fit " + kOk + "--calibrate sinusoidal:-8,256.5 SPECTRA/FE-FOIL.ASC", 2,
                  "the amplitude must not be negative"},
        ErrorCase{"fit " + kOk + "--folded --fold auto SPECTRA/FE-FOIL.ASC", 2, "--folded and --fold exclude each other"},
        ErrorCase{"fit " + kOk + "--fold foil SPECTRA/FE-FOIL.ASC", 2, "--fold foil needs --calibrate foil:FILE"},
        ErrorCase{"fit " + kOk + "--errors loose SPECTRA/FE-FOIL.ASC", 2, "--errors takes scaled, statistical, bootstrap:N or residual-bootstrap:N"},
        ErrorCase{"fit " + kOk + "--bounds 300,20 SPECTRA/FE-FOIL.ASC", 2, "--bounds takes FIRST,LAST"},
        ErrorCase{"fit " + kOk + "-j many SPECTRA/FE-FOIL.ASC", 2, "-j takes the number of fits"},
        ErrorCase{"fit " + kOk + "--colour SPECTRA/FE-FOIL.ASC", 2, "unknown option --colour"},
        ErrorCase{"fit " + kOk + "--profile none.pif SPECTRA/FE-FOIL.ASC", 2,
                  "--profile none.pif: cannot be read"},
        ErrorCase{"fit " + kOk + "--profile bad.pif SPECTRA/FE-FOIL.ASC", 2, "bad.pif: not a proper profile"},
        ErrorCase{"fit " + kOk + "--report r SPECTRA/FE-FOIL.ASC ./SPECTRA/fe-foil.unf", 2,
                  "another spectrum has the name fe-foil"},
        ErrorCase{"fit " + kOk + "--format asc SPECTRA/GARBAGE.ASC", 2,
                  "SPECTRA/GARBAGE.ASC: cannot read the spectrum: it is neither an ASCII nor an unformatted spectrum "
                  "(FILE FORMAT ERROR NO:[-2])"},
        ErrorCase{"fit " + kOk + "SPECTRA/GARBAGE.ASC", 2,
                  "SPECTRA/GARBAGE.ASC: cannot read the spectrum: its content is none of the formats read here"},
        ErrorCase{"fit " + kOk + "--format chn SPECTRA/FE-FOIL.ASC", 2,
                  "SPECTRA/FE-FOIL.ASC: cannot read the spectrum as chn: its first word is not -1"},
        ErrorCase{"fit " + kOk + "--format spe SPECTRA/FE-FOIL.ASC", 2, "--format takes asc|unf|counts|xy"},
        ErrorCase{"fit " + kOk + "SPECTRA/MISSING.ASC", 2,
                  "SPECTRA/MISSING.ASC: cannot read the spectrum: it cannot be opened"},
        ErrorCase{"fit " + kOk + "--fold 2000 SPECTRA/FE-FOIL.ASC", 2,
                  "cannot fold at 2000: the point lies outside channels 1 to 1024"},
        ErrorCase{"fit " + kOk + "--bounds 6,600 SPECTRA/DOUBLET.ASC", 2,
                  "the fit bounds 6,600 do not suit a spectrum of 512 channels"}));

// A doublet recorded on a sinusoidal drive, folded at 512.5 and calibrated as sinusoidal: the
// menus and qfv fit (its options in either order) find the true values within three of their
// errors with a reduced chi-square near 1.
TEST(FitCommand, SinusoidalDriveDoubletGivesItsTrueValues) {
  const fixture::SineDoublet doublet;
  const std::vector<double> truth = doublet.truth();
  const char* const start = "2.0E6\n1.5E5\n0.3\n0.75\n0.28\n";
  auto prepare = [&](const test::Workspace& ws) {
    copyDemo(ws);
    demoProfile(ws, {{17, 1}});
    ws.write("SPECTRA/SINE.ASC", doublet.asciiFile(20250613));
  };
  auto expectTruth = [&](const std::vector<double>& values, const std::vector<double>& errors, double reduced,
                         const std::string& route) {
    SCOPED_TRACE(route);
    ASSERT_EQ(values.size(), truth.size());
    ASSERT_EQ(errors.size(), truth.size());
    for (size_t k = 0; k < truth.size(); ++k) {
      EXPECT_GT(errors[k], 0.0) << k;
      EXPECT_NEAR(values[k], truth[k], 3.0 * errors[k]) << "parameter " << k + 1;
    }
    EXPECT_NEAR(reduced, 1.0, 0.2);
  };

  test::Workspace menus;
  prepare(menus);
  menus.write("keys.txt", std::string("<F1><F1>SINE.ASC\n<F2><F5>N512.5\n<ESC><F3><F1>4\n256.5\n<F2>DOUBLET.TM\n <F3>") +
                              start + "\n <F5><F6><ESC><ESC><ESC>Q");
  const QfvRun interactive = runQfv(menus, "--script keys.txt");
  ASSERT_EQ(interactive.status, 0) << interactive.err;
  const std::string report = menus.read("SPECTRA/SINE.REP");
  std::vector<double> values, errors;
  for (const auto& p : reportParameters(report)) {
    values.push_back(std::strtod(p[1].c_str(), nullptr));
    errors.push_back(std::strtod(p[2].c_str(), nullptr));
  }
  // The fit's own line and the sinusoidal block below it give the same reduced chi-square.
  std::vector<double> reduced;
  for (const std::string& l : lines(report)) {
    const size_t at = l.find("Chi**2=");
    if (at != std::string::npos) reduced.push_back(std::strtod(l.c_str() + l.find('(', at) + 1, nullptr));
  }
  ASSERT_EQ(reduced.size(), 2u) << report;
  EXPECT_NEAR(reduced[1], reduced[0], 0.002);
  expectTruth(values, errors, reduced[0], "menus");

  for (const char* options : {"--fold 512.5 --calibrate sinusoidal:4,256.5", "--calibrate sinusoidal:4,256.5 --fold 512.5"}) {
    test::Workspace batch;
    prepare(batch);
    batch.write("start.txt", start);
    const QfvRun r = runQfv(batch, std::string("fit --tmatrix TM/DOUBLET.TM --start start.txt ") + options +
                                       " --csv fit.csv SPECTRA/SINE.ASC");
    ASSERT_EQ(r.status, 0) << r.err << r.out;
    const std::vector<std::string> table = lines(batch.read("fit.csv"));
    ASSERT_EQ(table.size(), 2u);
    const std::vector<std::string> header = csvFields(table[0]);
    const std::vector<std::string> row = csvFields(table[1]);
    ASSERT_EQ(row.size(), header.size());
    auto column = [&](const std::string& name) {
      const auto at = std::find(header.begin(), header.end(), name);
      return at == header.end() ? std::string() : row[static_cast<size_t>(at - header.begin())];
    };
    EXPECT_EQ(column("status"), "converged");
    // The parameters follow the misfit error, each value with its error and fixed mark.
    const size_t first = static_cast<size_t>(std::find(header.begin(), header.end(), "misfit_error") - header.begin()) + 1;
    ASSERT_LE(first + 3 * truth.size(), row.size());
    std::vector<double> v, e;
    for (size_t k = 0; k < truth.size(); ++k) {
      EXPECT_EQ(header[first + 1 + 3 * k], header[first + 3 * k] + "_error");
      v.push_back(std::strtod(row[first + 3 * k].c_str(), nullptr));
      e.push_back(std::strtod(row[first + 1 + 3 * k].c_str(), nullptr));
    }
    expectTruth(v, e, std::strtod(column("reduced_chi_square").c_str(), nullptr), options);
    // The same fit as in the menus, to the report's five decimals.
    for (size_t k = 0; k < truth.size(); ++k) EXPECT_NEAR(v[k], values[k], 1e-5 + 1e-6 * std::fabs(values[k])) << k;
  }
}

TEST(FitCommand, HelpDescribesTheOptions) {
  test::Workspace ws;
  const QfvRun r = runQfv(ws, "fit --help");
  EXPECT_EQ(r.status, 0);
  for (const char* option : {"Usage: qfv fit", "--tmatrix", "--start", "--fix", "--profile", "--fold", "--calibrate",
                             "--bounds", "--chain", "--report", "--csv", "--plot", "-j N", "Exit status"})
    EXPECT_NE(r.out.find(option), std::string::npos) << option;
}

TEST(FitCommand, FitWithoutConvergenceSaysSoAndExitsWithOne) {
  test::Workspace ws;
  copyDemo(ws);
  // Ten iterations at most, from a field far from the truth.
  demoProfile(ws, {{15, 0}});
  ws.write("start.txt", "2.0E6\n4.0E4\n0\n24\n0\n0.6\n");
  const QfvRun r = runQfv(ws, std::string(kDemoOptions) + " --csv fit.csv SPECTRA/FE-FOIL.ASC SPECTRA/FE-FOIL.UNF");
  EXPECT_EQ(r.status, 1) << r.out << r.err;
  EXPECT_NE(r.out.find("SPECTRA/FE-FOIL.ASC: NOT CONVERGED ("), std::string::npos) << r.out;
  const std::vector<std::string> table = lines(ws.read("fit.csv"));
  ASSERT_EQ(table.size(), 3u);
  EXPECT_EQ(csvFields(table[1])[2], "not converged");
  // The same status without a table, and the worst one of a series with a spectrum that
  // cannot be read, after the others or before them.
  const struct {
    const char* spectra;
    int status;
  } series[] = {{"SPECTRA/FE-FOIL.ASC SPECTRA/FE-FOIL.UNF", 1},
                {"SPECTRA/FE-FOIL.ASC SPECTRA/NONE.ASC", 2},
                {"SPECTRA/NONE.ASC SPECTRA/FE-FOIL.ASC -j 2", 2}};
  for (const auto& c : series) {
    const QfvRun run = runQfv(ws, std::string(kDemoOptions) + " " + c.spectra);
    EXPECT_EQ(run.status, c.status) << c.spectra << "\n" << run.out << run.err;
  }
}

// Restarting after every iteration (option 12 = 1) has no limit of its own; with no one at the
// keyboard the fit ends at the limit of option 15, counted over the restarts.
TEST(FitCommand, RestartingFitEndsAtTheIterationLimit) {
  test::Workspace ws;
  copyDemo(ws);
  demoProfile(ws, {{12, 1}, {15, 0}});
  ws.write("start.txt", "2.0E6\n4.0E4\n0.5\n30\n0\n0.5\n");
  const QfvRun r = runQfv(ws, std::string(kDemoOptions) + " --csv fit.csv SPECTRA/FE-FOIL.ASC");
  EXPECT_EQ(r.status, 1) << r.out << r.err;
  const std::string why = "maximum number of iterations reached, 10 over the restarts of option 12 = 1";
  EXPECT_EQ(r.out.find("SPECTRA/FE-FOIL.ASC: NOT CONVERGED (" + why + "), 10 iterations"), 0u) << r.out;
  const std::vector<std::string> table = lines(ws.read("fit.csv"));
  ASSERT_EQ(table.size(), 2u);
  EXPECT_EQ(csvFields(table[1])[2], "not converged");
  EXPECT_EQ(csvFields(table[1])[3], why);
  EXPECT_EQ(csvFields(table[1])[4], "10");
}

// Folded sextets whose field falls from 33 T to 29 T, with noise.
std::vector<std::string> driftingSeries(const test::Workspace& ws, const std::vector<double>& fields) {
  std::vector<std::string> names;
  for (size_t i = 0; i < fields.size(); ++i) {
    std::vector<demo::Line> lines = demo::kIronSextet;
    for (demo::Line& l : lines) l.positionMmPerS *= fields[i] / 33.0;
    const std::string name = "SERIES/T" + std::to_string(i + 1) + ".ASC";
    ws.write(name, demo::asciiImage(Title("drifting field"), demo::foldedSpectrum(lines, 1.0E6, 700 + i)));
    names.push_back(name);
  }
  return names;
}

TEST(FitCommand, ChainFollowsADriftingParameter) {
  test::Workspace ws;
  copyDemo(ws);
  demoProfile(ws);
  ws.write("start.txt", "1.0E6\n2.0E4\n0\n33\n0\n0.25\n");
  const std::vector<double> fields = {33.0, 31.5, 30.0, 28.5, 27.0, 25.5};
  std::string files;
  for (const std::string& n : driftingSeries(ws, fields)) files += " " + n;
  const std::string options = "--tmatrix TM/FESEXT.TM --start start.txt --calibrate linear:0.03125,256.5 --csv fit.csv";

  // The hyperfine field (parameter 4) and its error, and the status, of every row.
  struct Row {
    std::string status;
    double field, error;
  };
  auto fitted = [&](const std::string& extra) {
    runQfv(ws, "fit " + options + extra + files);
    std::vector<Row> rows;
    for (const std::string& row : lines(ws.read("fit.csv"))) {
      const std::vector<std::string> f = csvFields(row);
      if (f[0] != "file" && f.size() == 31) rows.push_back({f[2], std::strtod(f[18].c_str(), nullptr), std::strtod(f[19].c_str(), nullptr)});
    }
    return rows;
  };
  const std::vector<Row> chained = fitted(" --chain");
  ASSERT_EQ(chained.size(), fields.size());
  for (size_t i = 0; i < fields.size(); ++i) {
    EXPECT_EQ(chained[i].status, "converged") << i;
    EXPECT_NEAR(chained[i].field, fields[i], 5.0 * chained[i].error) << i;
  }
  // From the same start every time, the fit loses the lines once they have moved too far.
  const std::vector<Row> unchained = fitted("");
  ASSERT_EQ(unchained.size(), fields.size());
  EXPECT_EQ(unchained.front().status, "converged");
  EXPECT_NE(unchained.back().status, "converged");
}

TEST(FitCommand, ParallelFitsGiveTheSameTableInArgumentOrder) {
  test::Workspace ws;
  copyDemo(ws);
  demoProfile(ws);
  ws.write("start.txt", kDemoStart);
  std::string files;
  for (int i = 0; i < 8; ++i) {
    const std::string name = "SERIES/FE" + std::to_string(8 - i) + ".ASC";
    ws.write(name, demo::asciiImage(Title("iron"), demo::doubleSpectrum(demo::kIronSextet, 1.0E6, 900 + i)));
    files += " " + name;
  }
  const QfvRun one = runQfv(ws, std::string(kDemoOptions) + " -j 1 --csv one.csv" + files);
  const QfvRun four = runQfv(ws, std::string(kDemoOptions) + " -j 4 --csv four.csv" + files);
  EXPECT_EQ(one.status, 0) << one.err;
  EXPECT_EQ(four.status, 0) << four.err;
  EXPECT_EQ(one.out, four.out);
  EXPECT_EQ(one.err, "");  // no progress line when standard error is a file
  const std::string table = ws.read("one.csv");
  EXPECT_EQ(ws.read("four.csv"), table);
  const std::vector<std::string> rows = lines(table);
  ASSERT_EQ(rows.size(), 9u);
  for (int i = 0; i < 8; ++i) EXPECT_EQ(csvFields(rows[i + 1])[0], "SERIES/FE" + std::to_string(8 - i) + ".ASC");
}

// File names with blanks, non-ASCII letters and more than the picker's 53 characters are the
// host's business: the spectrum, the T-matrix, the start values and the report folder.
TEST(FitCommand, NamesWithBlanksAndNonAsciiLetters) {
  test::Workspace ws;
  copyDemo(ws);
  demoProfile(ws);
  const std::string spectrum = "Messungen März/Eisen Folie " + std::string(50, 'x') + " ü.ASC";
  const std::string tmatrix = "T matrices/Sextett für α-Fe.TM";
  fs::create_directories(ws.path("Messungen März"));
  fs::create_directories(ws.path("T matrices"));
  fs::copy_file(ws.path("SPECTRA/FE-FOIL.ASC"), ws.path(spectrum));
  fs::copy_file(ws.path("TM/FESEXT.TM"), ws.path(tmatrix));
  ws.write("Start Werte.txt", kDemoStart);
  const QfvRun r = runQfv(ws, "fit --tmatrix '" + tmatrix + "' --start 'Start Werte.txt' --fold auto "
                              "--calibrate linear:0.03125,256.5 --report 'Berichte Ø' --csv 'Tabelle ß.csv' '" +
                                  spectrum + "'");
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out.rfind(spectrum + ": converged", 0), 0u) << r.out;
  const std::string report = ws.read("Berichte Ø/" + batch::fileStem(fs::path(spectrum).filename().string()) + ".REP");
  // The report's fields hold what they can of the names.
  EXPECT_NE(report.find("File     : Eisen Folie xxx"), std::string::npos) << report;
  EXPECT_NE(report.find("T-matrix:  Sextett f"), std::string::npos) << report;
  const std::vector<std::string> rows = lines(ws.read("Tabelle ß.csv"));
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(csvFields(rows[1])[0], spectrum);
  EXPECT_EQ(csvFields(rows[1])[2], "converged");
}

// Regression guard for state carried from one spectrum to the next in a worker: a series of
// spectra of different lengths, one of them unreadable and one that folds differently, gives
// the rows that separate runs of each give.
TEST(FitCommand, SeriesInOneWorkerGivesTheRowsOfSeparateRuns) {
  test::Workspace ws;
  copyDemo(ws);
  demoProfile(ws);
  ws.write("start.txt", kDemoStart);
  ws.write("SERIES/B.ASC", "title\nnot a count\n");
  ws.write("SERIES/C.ASC", demo::asciiImage(Title("short"), demo::foldedSpectrum(demo::kIronSextet, 2.0E5, 17)));
  ws.write("SERIES/D.ASC", demo::asciiImage(Title("iron"), demo::doubleSpectrum(demo::kIronSextet, 1.0E6, 901)));
  fs::copy_file(ws.path("SPECTRA/FE-FOIL.ASC"), ws.path("SERIES/A.ASC"));
  const std::vector<std::string> spectra = {"SERIES/A.ASC", "SERIES/B.ASC", "SERIES/C.ASC", "SERIES/D.ASC",
                                            "SERIES/A.ASC"};
  const std::string options = std::string(kDemoOptions) + " --fix 6 -j 1";
  std::string all;
  for (const std::string& s : spectra) all += " " + s;
  runQfv(ws, options + " --csv series.csv" + all);
  const std::vector<std::string> series = lines(ws.read("series.csv"));
  ASSERT_EQ(series.size(), spectra.size() + 1);
  std::set<std::string> statuses;
  for (size_t i = 0; i < spectra.size(); ++i) {
    runQfv(ws, options + " --csv one.csv " + spectra[i]);
    const std::vector<std::string> one = lines(ws.read("one.csv"));
    ASSERT_EQ(one.size(), 2u) << spectra[i];
    EXPECT_EQ(series[i + 1], one[1]) << spectra[i];
    statuses.insert(csvFields(one[1])[1]);
  }
  // The series holds a fit that went wrong between good ones.
  EXPECT_GE(statuses.size(), 2u);
}

// The worker threads outlive a series: the next series in the process and one in a child
// forked after it give the rows of a run one spectrum after another.
TEST(FitCommand, SeriesAfterSeriesAndInAForkedChildGiveTheSameRows) {
  test::Workspace ws;
  copyDemo(ws);
  demoProfile(ws);
  ws.write("start.txt", kDemoStart);
  std::vector<std::string> spectra;
  for (int i = 0; i < 6; ++i) {
    const std::string name = "S" + std::to_string(i) + ".ASC";
    ws.write(name, demo::asciiImage(Title("iron"), demo::doubleSpectrum(demo::kIronSextet, 1.0E6, 300 + i)));
    spectra.push_back(ws.path(name));
  }
  auto run = [&](const char* jobs, const std::string& csv) {
    std::vector<std::string> args = {"--tmatrix", ws.path("TM/FESEXT.TM"), "--start", ws.path("start.txt"),
                                     "--profile", ws.path("QFV.PIF"), "--fold", "auto", "--calibrate",
                                     "linear:0.03125,256.5", "-j", jobs, "--csv", ws.path(csv)};
    args.insert(args.end(), spectra.begin(), spectra.end());
    std::FILE* sink = std::fopen("/dev/null", "w");
    const int status = runFitCommand(args, sink, sink);
    std::fclose(sink);
    return status;
  };
  ASSERT_EQ(run("1", "one.csv"), 0);
  ASSERT_EQ(run("3", "first.csv"), 0);
  ASSERT_EQ(run("3", "second.csv"), 0);
  const pid_t pid = ::fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) ::_exit(run("3", "child.csv") == 0 ? 0 : 1);
  // A child waiting for threads it does not have would wait for ever.
  int status = 0;
  pid_t ended = 0;
  for (int tenths = 0; tenths < 300 && ended == 0; ++tenths) {
    ended = ::waitpid(pid, &status, WNOHANG);
    if (ended == 0) std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  if (ended == 0) {
    ::kill(pid, SIGKILL);
    ::waitpid(pid, &status, 0);
    FAIL() << "the child's series did not end";
  }
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
  const std::string rows = ws.read("one.csv");
  ASSERT_EQ(lines(rows).size(), spectra.size() + 1);
  for (const char* csv : {"first.csv", "second.csv", "child.csv"}) EXPECT_EQ(ws.read(csv), rows) << csv;
}

TEST(FitCommand, ProgressLineOnATerminal) {
  if (std::system("command -v script >/dev/null 2>&1") != 0) GTEST_SKIP() << "no script(1) to give a terminal";
  test::Workspace ws;
  copyDemo(ws);
  demoProfile(ws);
  ws.write("start.txt", kDemoStart);
  ws.write("A.ASC", ws.read("SPECTRA/FE-FOIL.ASC"));
  ws.write("B.ASC", ws.read("SPECTRA/FE-FOIL.ASC"));
  const std::string fit = "'" QFV_BINARY_DIR "/qfv' " + std::string(kDemoOptions) + " A.ASC B.ASC >fit.out";
  const std::string command = "cd '" + ws.dir() + "' && script -qec \"" + fit + "\" typescript >/dev/null 2>&1 </dev/null";
  ASSERT_EQ(std::system(command.c_str()), 0);
  const std::string screen = ws.read("typescript");
  EXPECT_NE(screen.find("\r\033[K[1/2] "), std::string::npos) << screen;
  EXPECT_NE(screen.find("B.ASC"), std::string::npos) << screen;
  EXPECT_NE(screen.find("[2/2]"), std::string::npos) << screen;
  EXPECT_EQ(lines(ws.read("fit.out")).size(), 2u);
}

TEST(FitCommand, FiguresForEverySpectrum) {
  test::Workspace ws;
  copyDemo(ws);
  demoProfile(ws);
  ws.write("start.txt", kDemoStart);
  const QfvRun r = runQfv(ws, std::string(kDemoOptions) + " --plot figures SPECTRA/FE-FOIL.ASC SPECTRA/FE-FOIL.UNF");
  ASSERT_EQ(r.status, 2) << r.err;  // the two share a name
  const QfvRun ok = runQfv(ws, std::string(kDemoOptions) + " --plot figures SPECTRA/FE-FOIL.ASC");
  ASSERT_EQ(ok.status, 0) << ok.err;
  const std::string svg = ws.read("figures/FE-FOIL.svg");
  const std::string png = ws.read("figures/FE-FOIL.png");
  EXPECT_NE(svg.find("width=\"252pt\" height=\"234pt\""), std::string::npos);
  ASSERT_GT(png.size(), 24u);
  EXPECT_EQ(png.substr(1, 3), "PNG");
  auto be32 = [&](size_t at) {
    return (unsigned(uint8_t(png[at])) << 24) | (unsigned(uint8_t(png[at + 1])) << 16) |
           (unsigned(uint8_t(png[at + 2])) << 8) | unsigned(uint8_t(png[at + 3]));
  };
  EXPECT_EQ(be32(16), unsigned(kFigureWidthPx));
  EXPECT_EQ(be32(20), unsigned(kFigureHeightPx));
}

// Regression: a relative TMPDIR made every fit fail with a message about the profile, and a
// missing one gave a message about a pattern.
// The fits run in the process: TMPDIR, relative or missing, is neither used nor needed.
TEST(FitCommand, NoTemporaryDirectoryWhateverTmpdir) {
  test::Workspace ws;
  copyDemo(ws);
  demoProfile(ws);
  ws.write("start.txt", kDemoStart);
  ws.write("scratch/.keep", "");
  for (const char* tmpdir : {"scratch", "gone"}) {
    test::EnvSetting tmp("TMPDIR", tmpdir);
    const QfvRun r = runQfv(ws, std::string(kDemoOptions) + " SPECTRA/FE-FOIL.ASC");
    EXPECT_EQ(r.status, 0) << tmpdir << ": " << r.err;
    EXPECT_EQ(r.out.rfind("SPECTRA/FE-FOIL.ASC: converged", 0), 0u) << r.out;
  }
  EXPECT_EQ(std::distance(fs::directory_iterator(ws.path("scratch")), fs::directory_iterator{}), 1);  // .keep
  EXPECT_FALSE(ws.exists("gone"));
}

// Every file under dir whose name begins with a point (a save cut short), and every entry of
// the run's temporary directory.
std::vector<std::string> leftovers(const test::Workspace& ws) {
  std::vector<std::string> found;
  for (const char* dir : {"reports", "figures", "tmp"}) {
    std::error_code ec;
    for (const auto& e : fs::recursive_directory_iterator(ws.path(dir), ec)) {
      const std::string name = e.path().filename().string();
      if (std::string(dir) == "tmp" || name[0] == '.') found.push_back(e.path().string());
    }
  }
  return found;
}

// Processes of this user whose environment holds mark: the run and its workers.
int processesMarked(const std::string& mark) {
  int count = 0;
  std::error_code ec;
  for (const auto& e : fs::directory_iterator("/proc", ec)) {
    std::ifstream in(e.path() / "environ", std::ios::binary);
    const std::string env((std::istreambuf_iterator<char>(in)), {});
    if (env.find(mark) != std::string::npos) ++count;
  }
  return count;
}

// The fit of a series started as a shell starts a foreground command (every signal at its
// default), in the workspace, with its temporary directory there.
pid_t startSeries(const test::Workspace& ws, const std::string& mark) {
  std::vector<std::string> args = {"qfv", "fit", "--tmatrix", "TM/FESEXT.TM", "--start", "start.txt", "--fold", "auto",
                                   "--calibrate", "linear:0.03125,256.5", "--report", "reports", "--plot", "figures",
                                   "--csv", "fit.csv", "-j", "3"};
  for (int i = 1; i <= 9; ++i) args.push_back("SERIES/S" + std::to_string(i) + ".ASC");
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::setpgid(0, 0);  // a group of its own, as a job of the shell is
    for (int sig : {SIGINT, SIGTERM, SIGHUP, SIGPIPE, SIGALRM, SIGQUIT}) ::signal(sig, SIG_DFL);
    sigset_t none;
    sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);
    if (::chdir(ws.dir().c_str()) != 0) ::_exit(126);
    ::setenv("TMPDIR", ws.path("tmp").c_str(), 1);
    ::setenv("QFV_TEST_RUN", mark.c_str(), 1);
    const int out = ::open("run.out", O_WRONLY | O_CREAT | O_TRUNC, 0644);
    const int err = ::open("run.err", O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ::dup2(out, 1);
    ::dup2(err, 2);
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    ::execv(QFV_BINARY_DIR "/qfv", argv.data());
    ::_exit(127);
  }
  ::setpgid(pid, pid);
  return pid;
}

struct StopCase {
  int sig;
  const char* name;
};

class FitCommandStopped : public ::testing::TestWithParam<StopCase> {};

// Regression: Ctrl-C left hidden temporary reports and figures behind, and SIGHUP, SIGPIPE
// and SIGALRM the run's private directory.
TEST_P(FitCommandStopped, LeavesNoFileOrWorkerAndEndsByTheSignal) {
  const StopCase& c = GetParam();
  test::Workspace ws;
  copyDemo(ws);
  demoProfile(ws);
  ws.write("start.txt", kDemoStart);
  fs::create_directories(ws.path("tmp"));
  fs::create_directories(ws.path("SERIES"));
  for (int i = 1; i <= 9; ++i) fs::copy_file(ws.path("SPECTRA/FE-FOIL.ASC"), ws.path("SERIES/S" + std::to_string(i) + ".ASC"));
  const std::string mark = "qfv-stop-test-" + std::to_string(::getpid()) + "-" + c.name;

  // How long a whole run takes here, so that each signal lands inside one.
  const auto start = std::chrono::steady_clock::now();
  int status = 0;
  ::waitpid(startSeries(ws, mark), &status, 0);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << ws.read("run.err");
  const auto whole = std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - start);
  ASSERT_TRUE(leftovers(ws).empty());

  std::mt19937 random(static_cast<unsigned>(c.sig) * 7919u);
  for (int run = 0; run < 4; ++run) {
    fs::remove_all(ws.path("reports"));
    fs::remove_all(ws.path("figures"));
    fs::remove(ws.path("fit.csv"));
    // The first run is stopped at once; the others somewhere in their first half.
    const auto delay = run == 0 ? std::chrono::microseconds(0)
                                : std::chrono::microseconds(std::uniform_int_distribution<long>(0, whole.count() / 2)(random));
    const pid_t pid = startSeries(ws, mark);
    std::this_thread::sleep_for(delay);
    // Odd runs signal the whole group, as a terminal does for Ctrl-C or a hang-up.
    ASSERT_EQ(::kill(run % 2 ? -pid : pid, c.sig), 0);
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    const std::string when = std::string(c.name) + (run % 2 ? " to the group" : "") + " after " +
                             std::to_string(delay.count()) + " us";
    // On a loaded machine a run may end before a late signal: then it must have ended whole.
    if (run > 0 && WIFEXITED(status) && WEXITSTATUS(status) == 0) {
      EXPECT_TRUE(leftovers(ws).empty()) << when;
      EXPECT_TRUE(fs::exists(ws.path("fit.csv"))) << when;
      continue;
    }
    ASSERT_TRUE(WIFSIGNALED(status)) << when << ": status " << status << "\n" << ws.read("run.err");
    EXPECT_EQ(WTERMSIG(status), c.sig) << when;
    const std::vector<std::string> left = leftovers(ws);
    EXPECT_TRUE(left.empty()) << when << ": " << (left.empty() ? "" : left.front());
    EXPECT_EQ(processesMarked(mark), 0) << when << ": a worker is still running";
    const std::string err = ws.read("run.err");
    // Empty only when the signal came before the program had started.
    if (!err.empty()) {
      EXPECT_NE(err.find(std::string("qfv fit: stopped by ") + c.name), std::string::npos) << err;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Signals, FitCommandStopped,
                         ::testing::Values(StopCase{SIGINT, "SIGINT"}, StopCase{SIGTERM, "SIGTERM"},
                                           StopCase{SIGHUP, "SIGHUP"}, StopCase{SIGPIPE, "SIGPIPE"},
                                           StopCase{SIGALRM, "SIGALRM"}, StopCase{SIGQUIT, "SIGQUIT"}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace qfv
