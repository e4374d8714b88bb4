// qfv fit's table and document are written row by row and entry by entry while the fits run:
// the document still reads as the JSON library lays out the whole, and a file that cannot be
// written stops the series before its first fit.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>

#include "app/fit_json.h"
#include "io/unit.h"
#include "tests/support/qfv_run.h"
#include "tests/support/workspace.h"
#include "tools/demo_spectra.h"

namespace qfv {
namespace {

namespace fs = std::filesystem;
using nlohmann::ordered_json;

std::string demoTmatrix() {
  std::string text;
  EXPECT_TRUE(io::readWholeFile(std::string(QFV_SOURCE_DIR) + "/examples/demo/TM/FESEXT.TM", text));
  return text;
}

// Iron spectra of different counts, an unreadable file and a missing one among them.
std::string series(const test::Workspace& ws) {
  ws.writeProfile({{1, 0}});
  ws.write("FESEXT.TM", demoTmatrix());
  ws.write("start.txt", "2.0E6\n4.0E4\n0\n33\n0\n0.25\n");
  ws.write("BAD.ASC", "not a spectrum\n");
  std::string files;
  for (int i = 0; i < 9; ++i) {
    const std::string name = "FE" + std::to_string(i) + ".ASC";
    ws.write(name, demo::asciiImage(Title("iron \"" + std::to_string(i) + "\""),
                                    demo::doubleSpectrum(demo::kIronSextet, 1.0E6, 700 + i)));
    files += " " + name;
    if (i == 3) files += " BAD.ASC MISSING.ASC";
  }
  return "fit --tmatrix FESEXT.TM --start start.txt --fold auto --calibrate linear:0.03125,256.5" + files;
}

TEST(StreamedOutputs, TheDocumentIsTheJsonLibrarysLayoutOfTheWholeInTheArgumentsOrder) {
  test::Workspace ws;
  const std::string fit = series(ws);
  const test::QfvRun r = test::runQfv(ws, fit + " -j 4 --json fit.json --csv fit.csv");
  ASSERT_EQ(r.status, 2) << r.err;  // the two files that hold no spectrum
  const std::string text = ws.read("fit.json");
  const ordered_json doc = ordered_json::parse(text);
  EXPECT_EQ(doc.dump(2) + "\n", text);
  const std::vector<std::string> order = {"FE0.ASC", "FE1.ASC", "FE2.ASC",     "FE3.ASC", "BAD.ASC", "MISSING.ASC",
                                          "FE4.ASC", "FE5.ASC", "FE6.ASC",     "FE7.ASC", "FE8.ASC"};
  ASSERT_EQ(doc.at("spectra").size(), order.size());
  for (size_t i = 0; i < order.size(); ++i) {
    EXPECT_EQ(doc["spectra"][i]["file"], order[i]);
    const bool bad = order[i] == "BAD.ASC" || order[i] == "MISSING.ASC";
    EXPECT_EQ(doc["spectra"][i]["status"], bad ? "error" : "converged") << order[i];
  }
  // The table's rows in the same order, after its header.
  const std::string table = ws.read("fit.csv");
  size_t at = table.find('\n') + 1;
  for (const std::string& name : order) {
    EXPECT_EQ(table.compare(at, name.size() + 1, name + ","), 0) << name;
    at = table.find('\n', at) + 1;
  }
  EXPECT_EQ(at, table.size());

  // The pieces make the library's layout for any number of entries, none included.
  for (size_t n : {0u, 1u, 3u}) {
    batch::SeriesJson head{"T.TM", {"A", "B"}, {}, {}, {}};
    std::vector<batch::SpectrumOutcome> outcomes(n);
    for (size_t i = 0; i < n; ++i) {
      head.files.push_back("S" + std::to_string(i));
      outcomes[i].message = "line\nend";
    }
    const std::string whole = batch::seriesJson(head, outcomes);
    EXPECT_EQ(ordered_json::parse(whole).dump(2) + "\n", whole) << n;
  }
}

TEST(StreamedOutputs, AFileThatCannotBeWrittenStopsTheSeriesBeforeItsFitsAndStaysAsItWas) {
  struct Case {
    const char* name;
    const char* option;  // the refused output
  };
  const Case cases[] = {
      {"a read-only table", "--csv KEPT.csv --json fit.json"},
      {"a read-only document", "--csv fit.csv --json KEPT.csv"},
      {"a document in the place of a folder", "--csv fit.csv --json FOLDER"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    test::Workspace ws;
    const std::string fit = series(ws);
    ws.write("KEPT.csv", "kept\n");
    ASSERT_EQ(::chmod(ws.path("KEPT.csv").c_str(), 0444), 0);
    fs::create_directories(ws.path("FOLDER"));
    const test::QfvRun r = test::runQfv(ws, fit + " -j 2 " + c.option);
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.out, "");  // no fit ran
    EXPECT_NE(r.err.find(": cannot be written"), std::string::npos) << r.err;
    EXPECT_EQ(ws.read("KEPT.csv"), "kept\n");
    EXPECT_TRUE(fs::is_directory(ws.path("FOLDER")));
    // No temporary file is left beside them.
    for (const fs::directory_entry& e : fs::directory_iterator(ws.dir()))
      EXPECT_EQ(e.path().filename().string().find(".qfvtmp."), std::string::npos) << e.path();
  }
}

}  // namespace
}  // namespace qfv
