// Outputs that would destroy an input or one another are refused before anything is fitted,
// and links planted in output folders are replaced by the new files, never followed.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>

#include "tests/support/child_run.h"
#include "tests/support/qfv_run.h"
#include "tests/support/workspace.h"

namespace qfv {
namespace {

namespace fs = std::filesystem;
using test::QfvRun;
using test::runQfv;

struct Refusal {
  const char* name;
  std::string args;
  std::string message;
};

void demoFiles(const test::Workspace& ws) {
  ws.writeProfile();
  for (const char* f : {"TM/FESEXT.TM", "SPECTRA/FE-FOIL.ASC", "MODELS/FESEXT.toml"})
    fs::copy_file(std::string(QFV_SOURCE_DIR "/examples/demo/") + f, ws.path(fs::path(f).filename().string()));
  fs::copy_file(ws.path("FE-FOIL.ASC"), ws.path("S2.ASC"));
  ws.write("start.txt", "2.0E6\n4.0E4\n0\n33\n0\n0.25\n");
  ws.write("other.txt", "not a folder\n");
  fs::create_symlink("FE-FOIL.ASC", ws.path("link.csv"));
  fs::create_hard_link(ws.path("start.txt"), ws.path("hard.json"));
  ws.write("meta.csv", "file,temperature\nFE-FOIL.ASC,300\n");
  ws.write("names.csv", "FE-FOIL.ASC\n");
  fs::copy_file(ws.path("start.txt"), ws.path("FE-FOIL.REP"));
  fs::copy_file(ws.path("start.txt"), ws.path("FE-FOIL-distribution.svg"));
  fs::copy_file(ws.path("FE-FOIL.ASC"), ws.path("S3.tsv"));
}

class OutputRefused : public ::testing::TestWithParam<Refusal> {};

TEST_P(OutputRefused, BeforeAnyFitAndEveryInputStays) {
  const Refusal& c = GetParam();
  test::Workspace ws;
  demoFiles(ws);
  const std::string spectrum = ws.read("FE-FOIL.ASC"), start = ws.read("start.txt"), tm = ws.read("FESEXT.TM");
  const std::string meta = ws.read("meta.csv"), names = ws.read("names.csv");
  const QfvRun r = runQfv(ws, c.args);
  EXPECT_EQ(r.status, 2) << r.err;
  EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(ws.read("FE-FOIL.ASC"), spectrum);
  EXPECT_EQ(ws.read("S2.ASC"), spectrum);
  EXPECT_EQ(ws.read("start.txt"), start);
  EXPECT_EQ(ws.read("FESEXT.TM"), tm);
  EXPECT_EQ(ws.read("meta.csv"), meta);
  EXPECT_EQ(ws.read("names.csv"), names);
  EXPECT_EQ(ws.read("S3.tsv"), spectrum);
  EXPECT_FALSE(ws.exists("fig") || ws.exists("out.csv") || ws.exists("X"));
}

const std::string kFit = "fit --tmatrix FESEXT.TM --start start.txt --fold auto ";

INSTANTIATE_TEST_SUITE_P(
    Table, OutputRefused,
    ::testing::Values(
        Refusal{"CsvIsTheSpectrum", kFit + "--csv FE-FOIL.ASC FE-FOIL.ASC",
                "--csv FE-FOIL.ASC: cannot be written: it is an input of the run (FE-FOIL.ASC); no output is written over an input"},
        Refusal{"JsonIsTheStartFile", kFit + "--json start.txt FE-FOIL.ASC", "--json start.txt: cannot be written: it is an input of the run"},
        Refusal{"CsvIsTheTmatrix", kFit + "--csv ./FESEXT.TM FE-FOIL.ASC", "--csv ./FESEXT.TM: cannot be written: it is an input of the run"},
        Refusal{"CsvIsALinkToAnInput", kFit + "--csv link.csv FE-FOIL.ASC", "--csv link.csv: cannot be written: it is an input of the run"},
        Refusal{"JsonIsAHardLinkToAnInput", kFit + "--json hard.json FE-FOIL.ASC", "--json hard.json: cannot be written: it is an input"},
        Refusal{"ForgottenCsvName", kFit + "--csv FE-FOIL.ASC S2.ASC", "--csv FE-FOIL.ASC: cannot be written: the name does not end in .csv"},
        Refusal{"JsonWithoutItsEnding", kFit + "--json out FE-FOIL.ASC", "--json out: cannot be written: the name does not end in .json"},
        Refusal{"TwoOutputsOneFile", kFit + "--force --csv X --json ./X FE-FOIL.ASC",
                "--json ./X: cannot be written: it is the same as --csv X; each output needs a name of its own"},
        Refusal{"ModelIsTheCsv", "fit --model FESEXT.toml --csv FESEXT.toml FE-FOIL.ASC", "--csv FESEXT.toml: cannot be written: it is an input"},
        Refusal{"PlotFolderIsAFile", kFit + "--plot other.txt FE-FOIL.ASC", "--plot other.txt: cannot be written: it is not a folder"},
        Refusal{"ReportFolderUnderAFile", kFit + "--report other.txt/reports FE-FOIL.ASC",
                "--report other.txt/reports: cannot be written: it cannot be made:"},
        Refusal{"CsvFolderUnderAFile", kFit + "--csv other.txt/out.csv FE-FOIL.ASC",
                "--csv other.txt/out.csv: cannot be written: its folder other.txt is not a folder"},
        Refusal{"TableIsTheMetadata", kFit + "--metadata meta.csv --table meta.csv FE-FOIL.ASC",
                "--table meta.csv: cannot be written: it is an input of the run (meta.csv)"},
        Refusal{"TableIsTheCsv", kFit + "--csv out.csv --table ./out.csv FE-FOIL.ASC",
                "--table ./out.csv: cannot be written: it is the same as --csv out.csv"},
        Refusal{"CsvIsTheNameList", kFit + "--files-from names.csv --csv names.csv",
                "--csv names.csv: cannot be written: it is an input of the run (names.csv)"},
        Refusal{"CurveTableOverASpectrum", kFit + "--export . FE-FOIL.ASC S3.tsv",
                "--export .: cannot be written: its S3.tsv is an input of the run (S3.tsv)"},
        Refusal{"DistributionFigureOverAnInput", kFit + "--plot . --plot-format svg --start FE-FOIL-distribution.svg FE-FOIL.ASC",
                "--plot .: cannot be written: its FE-FOIL-distribution.svg is an input of the run"},
        Refusal{"ReportOverAnInput", kFit + "--report . --start FE-FOIL.REP FE-FOIL.ASC",
                "--report .: cannot be written: its FE-FOIL.REP is an input of the run (FE-FOIL.REP)"},
        Refusal{"SaveOverTheFoil", "calibrate --save FE-FOIL.ASC FE-FOIL.ASC", "--save FE-FOIL.ASC: cannot be written: it is an input of the run"}),
    [](const auto& info) { return std::string(info.param.name); });

// The same outputs under their own names are written; --force takes any name that is no input.
TEST(OutputRefused, OwnNamesAndForcedNamesAreWritten) {
  test::Workspace ws;
  demoFiles(ws);
  QfvRun r = runQfv(ws, kFit + "--calibrate linear:0.03125,256.5 --csv out.CSV --json out.json FE-FOIL.ASC");
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(ws.exists("out.CSV") && ws.exists("out.json"));
  r = runQfv(ws, kFit + "--calibrate linear:0.03125,256.5 --force --csv table.txt FE-FOIL.ASC");
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_NE(ws.read("table.txt").find("FE-FOIL.ASC"), std::string::npos);
}

// Regression: fig/FE-FOIL.svg planted as a link to a file outside was followed and the file
// replaced by the figure; so were reports and curve tables.
TEST(OutputFolders, LinksPlantedThereAreReplacedNotFollowed) {
  test::Workspace ws;
  demoFiles(ws);
  ws.write("victim.txt", "keep me\n");
  for (const char* planted : {"fig/FE-FOIL.svg", "rep/FE-FOIL.REP", "tsv/FE-FOIL.tsv"}) {
    fs::create_directories(ws.path(fs::path(planted).parent_path().string()));
    fs::create_symlink("../victim.txt", ws.path(planted));
  }
  const QfvRun r = runQfv(ws, kFit + "--calibrate linear:0.03125,256.5 --plot fig --plot-format svg --report rep "
                                     "--export tsv FE-FOIL.ASC");
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(ws.read("victim.txt"), "keep me\n");
  for (const char* planted : {"fig/FE-FOIL.svg", "rep/FE-FOIL.REP", "tsv/FE-FOIL.tsv"}) {
    EXPECT_FALSE(fs::is_symlink(ws.path(planted))) << planted;
    EXPECT_GT(fs::file_size(ws.path(planted)), 100u) << planted;
  }
}

// Regression: a CSV that could not be written ended the run before its JSON. The table's
// folder is moved away and a file put at its name while a two-second fit runs, so the table
// cannot be put in place at the end.
TEST(OutputFiles, ACsvThatCannotBeWrittenLeavesTheJsonWritten) {
  test::Workspace ws;
  demoFiles(ws);
  ws.write("MID.toml", R"([background]
base_line = 2.0e6
[a]
kind = "field_distribution"
min = 20.0
max = 40.0
bins = 400
smoothing = 0.3
isomer_shift = 0.0
width = { value = 0.25, min = 0.1, max = 1.0 }
[b]
kind = "field_distribution"
min = 25.0
max = 45.0
bins = 400
smoothing = 0.3
isomer_shift = 0.1
width = { value = 0.3, min = 0.1, max = 1.0 }
)");
  fs::create_directories(ws.path("tables"));
  const pid_t pid = test::startQfv(ws, {"fit", "--model", "MID.toml", "--fold", "512.5", "--calibrate",
                                        "linear:0.03125,256.5", "--csv", "tables/fit.csv", "--json", "fit.json",
                                        "FE-FOIL.ASC"});
  ASSERT_GT(pid, 0);
  const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (test::cpuTicks(pid) < sysconf(_SC_CLK_TCK) / 5 && std::chrono::steady_clock::now() < limit)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  fs::rename(ws.path("tables"), ws.path("tables.gone"));
  ws.write("tables", "now a file\n");
  int status = 0;
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  const std::string err = ws.read("run.err");
  ASSERT_TRUE(WIFEXITED(status)) << err;
  EXPECT_EQ(WEXITSTATUS(status), 2) << err;
  EXPECT_NE(err.find("--csv tables/fit.csv: cannot be written; the --json document still is"), std::string::npos) << err;
  EXPECT_NE(ws.read("fit.json").find("\"FE-FOIL.ASC\""), std::string::npos);
  EXPECT_NE(ws.read("run.out").find("FE-FOIL.ASC: converged"), std::string::npos) << ws.read("run.out");
}

}  // namespace
}  // namespace qfv
