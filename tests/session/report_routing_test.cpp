#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>

#include "app/main_loop.h"
#include "dialogs/working_forms.h"
#include "program/status_file.h"
#include "io/record_file.h"
#include "tests/support/file_size_limit.h"
#include "tests/support/report_fixture.h"
#include "tests/support/session.h"
#include "tests/support/workspace.h"

namespace qfv {
namespace {

// Printers and the spectrum directory of a workspace, and the fitted demo sextet.
class ReportRouting : public ::testing::Test {
 protected:
  ReportRouting()
      : lpt1_("QFV_LPT1", ws.path("lpt1.out")), lpt2_("QFV_LPT2", ws.path("lpt2.out")) {
    test::fixReportClock();
    ws.write("SPECTRA/.keep", "");
  }
  ~ReportRouting() override { setFixedClock(std::nullopt); }

  void fitted(int option16, const std::string& fileName = "FE-FOIL.ASC") {
    test::fittedDemoSextet();
    spectrum.fileName = fileName;
    profile.spectrumDir = "A:\\SPECTRA";
    profile.option(16) = option16;
  }

  test::Workspace ws;
  test::Session s;

 private:
  test::EnvSetting lpt1_, lpt2_;
};

struct Route {
  int option16;
  const char* fileName;
  const char* reportFile;  // under SPECTRA, or "" for none
  bool lpt1, lpt2, screen;
};

class ReportRoutes : public ReportRouting, public ::testing::WithParamInterface<Route> {};

TEST_P(ReportRoutes, ReportGoesToTheDestinationsOfOption16) {
  const Route& r = GetParam();
  fitted(r.option16, r.fileName);
  s.type(" ");  // for the key wait of a screen report
  detail::reportByOption16();
  const std::string rep = r.reportFile;
  // A screen report that follows scrolls the line away.
  if (!r.screen) {
    EXPECT_EQ(s.shows("\nReportfile : " + rep), !rep.empty());
  }
  if (!rep.empty()) {
    EXPECT_TRUE(ws.exists("SPECTRA/" + rep));
    EXPECT_NE(ws.read("SPECTRA/" + rep).find("MOSSBAUER FIT REPORT"), std::string::npos);
  }
  const auto files = std::distance(std::filesystem::directory_iterator(ws.path("SPECTRA")), {});
  EXPECT_EQ(files, rep.empty() ? 1 : 2);  // .keep, and the report file when one is made
  EXPECT_EQ(ws.exists("lpt1.out"), r.lpt1);
  EXPECT_EQ(ws.exists("lpt2.out"), r.lpt2);
  EXPECT_EQ(s.shows("Any key to continue1"), r.screen);
  EXPECT_EQ(s.keysLeft(), r.screen ? 0u : 1u);
  // Whatever else is made, the printer gets what the report file gets.
  if (!rep.empty() && r.lpt1) {
    EXPECT_EQ(ws.read("lpt1.out"), ws.read("SPECTRA/" + rep));
  }
}

const Route kRoutes[] = {
    {0, "FE-FOIL.ASC", "", false, false, true},
    {1, "FE-FOIL.ASC", "", true, false, false},
    {2, "FE-FOIL.ASC", "", false, true, false},
    {-1, "FE-FOIL.ASC", "", true, false, false},
    {-2, "FE-FOIL.ASC", "", false, true, false},
    {7, "FE-FOIL.ASC", "FE-FOIL.REP", true, false, false},
    {8, "FE-FOIL.ASC", "FE-FOIL.REP", false, true, false},
    {-7, "FE-FOIL.ASC", "FE-FOIL.REP", false, false, true},
    {-8, "FE-FOIL.ASC", "FE-FOIL.REP", false, false, false},
    {7, "SAMP", "SAMP.REP", true, false, false},
    {7, "SAMP.X", "SAMP.REP", true, false, false},
    {-8, "FE.UNF", "FE.REP", false, false, false},
    // The splitter rejects a path without an extension: no file, the printer report still.
    {7, "C:\\DATA\\SAMP", "", true, false, false},
    {5, "FE-FOIL.ASC", "", false, false, true},
};

INSTANTIATE_TEST_SUITE_P(Option16, ReportRoutes, ::testing::ValuesIn(kRoutes));

TEST_F(ReportRouting, ReportFileThatCannotBeOpenedIsSkipped) {
  fitted(7);
  profile.spectrumDir = "A:\\NOWHERE";
  detail::reportByOption16();
  EXPECT_TRUE(s.shows("Reportfile : FE-FOIL.REP"));
  EXPECT_FALSE(ws.exists("NOWHERE"));
  EXPECT_TRUE(ws.exists("lpt1.out"));
}

TEST_F(ReportRouting, OldReportIsReplacedWholeOrKeptWhenTheWriteFails) {
  fitted(-8);
  ws.write("SPECTRA/FE-FOIL.REP", "old report\r\n");
  detail::reportByOption16();
  const std::string first = ws.read("SPECTRA/FE-FOIL.REP");
  EXPECT_EQ(first.find("old report"), std::string::npos);
  EXPECT_EQ(first.substr(0, 4), "\r\n\r\n");

  // The file goes in place through a temporary file; a full disk makes its write fail.
  fitted(7);
  ws.write("SPECTRA/FE-FOIL.REP", "old report\r\n");
  s.type(" ");
  {
    // The printer is a device, which the full disk does not stop.
    test::EnvSetting printer("QFV_LPT1", "/dev/null");
    test::FileSizeLimit full(first.size() / 2);
    detail::reportByOption16();
  }
  EXPECT_EQ(ws.read("SPECTRA/FE-FOIL.REP"), "old report\r\n");
  EXPECT_TRUE(s.shows("\nFailed to write file"));
  EXPECT_EQ(s.keysLeft(), 0u);
  EXPECT_FALSE(s.shows("PRINTER IS NOT READY"));  // the printer report follows all the same
}

// A front end that runs an action when the program waits for its n-th key.
class ActingFrontEnd : public ScriptFrontEnd {
 public:
  ActingFrontEnd(const std::string& keys, int atWait, std::function<void()> action)
      : ScriptFrontEnd(parseKeyScript(keys)), atWait_(atWait), action_(std::move(action)) {}
  void waitForKeys(std::deque<uint16_t>& queue) override {
    if (++count_ == atWait_) action_();
    ScriptFrontEnd::waitForKeys(queue);
  }

 private:
  int atWait_;
  int count_ = 0;
  std::function<void()> action_;
};

TEST_F(ReportRouting, PrinterNotReadyAsksUntilEscape) {
  test::EnvSetting lpt("QFV_LPT1", ws.path("offline/lpt1.out"));
  fitted(1);
  s.type("x<ESC>");
  detail::reportByOption16();
  EXPECT_EQ(s.keysLeft(), 0u);
  EXPECT_EQ(s.row(1), "PRINTER IS NOT READY !" + std::string(58, ' '));
  EXPECT_EQ(s.row(2).substr(0, 28), "ESCAPE to QUIT print routine");
  EXPECT_FALSE(ws.exists("offline"));
}

TEST_F(ReportRouting, PrinterThatBecomesReadyGetsTheReport) {
  test::EnvSetting lpt("QFV_LPT1", ws.path("offline/lpt1.out"));
  ActingFrontEnd fe("xy", 2, [&] { std::filesystem::create_directory(ws.path("offline")); });
  resetPc(&fe);
  fitted(1);
  detail::reportByOption16();
  EXPECT_EQ(fe.waits(), 2);  // asked twice: once offline, once more after the first key
  EXPECT_EQ(fe.remaining(), 0u);
  EXPECT_NE(ws.read("offline/lpt1.out").find("MOSSBAUER FIT REPORT"), std::string::npos);
  resetPc(&s.frontEnd());
}

TEST_F(ReportRouting, SpoolerThatFailsIsReported) {
  test::EnvSetting lpt("QFV_LPT2", "|false");
  fitted(8);
  s.type(" ");
  detail::reportByOption16();
  EXPECT_TRUE(ws.exists("SPECTRA/FE-FOIL.REP"));
  EXPECT_TRUE(s.shows("\nPRINTER IS NOT READY !"));
  EXPECT_EQ(s.keysLeft(), 0u);
}

// Regression: FIT F6 waited as long as a spooler ran, and for ever on a stopped one.
TEST_F(ReportRouting, SpoolerPastItsTimeIsReportedAsNotReady) {
  test::EnvSetting lpt("QFV_LPT1", "|kill -STOP $$");
  test::EnvSetting limit("QFV_SPOOLER_TIMEOUT", "0.2");
  fitted(1);
  s.type(" ");
  const auto start = std::chrono::steady_clock::now();
  detail::reportByOption16();
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(3));
  EXPECT_TRUE(s.shows("\nPRINTER IS NOT READY !"));
  EXPECT_EQ(s.keysLeft(), 0u);
}

// FIT F6 from the menus, with the state restored from the status file.
TEST_F(ReportRouting, FitMenuF6WritesTheReportFileAndShowsTheScreen) {
  fitted(-7);
  ws.writeProfile({{16, -7}}, "A:\\SPECTRA");
  ws.write("COMMON.DAT", io::encodeRecords(statusRecords()));
  s.type("<F1><F6><F6> ");
  EXPECT_THROW(runProgram(), ScriptExhausted);
  EXPECT_EQ(s.keysLeft(), 0u);
  EXPECT_TRUE(ws.exists("SPECTRA/FE-FOIL.REP"));
  EXPECT_TRUE(s.shows("FIT MENU"));
  EXPECT_EQ(loopState().defaultItem, 4);
}

}  // namespace
}  // namespace qfv
