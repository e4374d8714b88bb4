// The report operation against the menus: the demo fit made once with the menus' keys and once
// with the operations on a session of its own; the report text must be the file FIT F6 writes.
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>

#include "app/main_loop.h"
#include "dialogs/working_forms.h"
#include "program/profile.h"
#include "display/fit_report.h"
#include "fit/fit_driver.h"
#include "platform/clock.h"
#include "tests/support/demo_run.h"
#include "tests/support/operation_fixtures.h"
#include "tests/support/report_fixture.h"
#include "tests/support/session.h"

namespace qfv {
namespace {

// The stop question of option 1 answered no, as the menus' keys answer it.
class AnswerNo : public FitCallbacks {
 public:
  bool shouldStop() override {
    ++asked;
    return false;
  }
  int asked = 0;
};

class ReportOperation : public testing::Test {
 protected:
  ReportOperation() {
    test::fixReportClock();
    // The demo profile with the report going to its file alone.
    ws.writeProfile({{16, -8}}, "C:\\SPECTRA", "C:\\TM");
  }
  ~ReportOperation() override { setFixedClock(std::nullopt); }

  // The demo fit with the operations, on the workspace's files.
  std::unique_ptr<Session> demoFitByOperations() {
    auto s = std::make_unique<Session>();
    initSession(*s);
    EXPECT_TRUE(parseProfileText(ws.read("QFV.PIF"), s->profile));
    applyDerivedValues(*s);
    EXPECT_TRUE(readSpectrum(*s, {ws.path("SPECTRA/FE-FOIL.ASC"), "FE-FOIL.ASC"}).ok);
    s->fitResult.state.iterationCount = 0;
    s->flags.corrected = false;
    EXPECT_EQ(foldSpectrum(*s, {true, 0.0f}).status, FoldStatus::kFolded);
    CalibrationRequest cal;
    cal.factor = 0.03125f;
    cal.centre = 256.5f;
    EXPECT_EQ(calibrate(*s, cal).status, CalibrationStatus::kCalibrated);
    const ParsedTmatrix tmatrix = parseTmatrix(ws.read("TM/FESEXT.TM"), "FESEXT.TM");
    EXPECT_TRUE(applyTmatrix(*s, tmatrix).ok);
    ParameterRequest entry;
    entry.start = {2.0E6f, 4.0E4f, 0.0f, 33.0f, 0.0f, 0.25f};
    EXPECT_EQ(enterParameters(*s, tmatrix, entry).status, ParameterStatus::kEntered);
    AnswerNo no;
    const FitOutcome fit = startFit(*s, FitRequest{}, no);
    EXPECT_EQ(fit.problem, "");
    EXPECT_GT(no.asked, 0);
    return s;
  }

  test::DemoWorkspace ws;
};

TEST_F(ReportOperation, TextIsTheFileTheMenusWriteForTheSameFit) {
  {
    test::Session menus(std::string(test::kDemoFitKeys) + "<F6>");
    test::fixReportClock();  // a fresh machine runs on the host's clock
    EXPECT_THROW(runProgram(), ScriptExhausted);
    EXPECT_EQ(menus.keysLeft(), 0u);
  }
  // The machine left behind is a fresh one too.
  test::fixReportClock();
  const std::string menuReport = ws.read("SPECTRA/FE-FOIL.REP");
  // The report of a converged fit, dated by the fixed clock.
  for (const char* part : {"Date     :      5: 3:26 Time :      9: 5: 7", "STATUS: Fit convergent", "T-matrix:  FESEXT.TM",
                           "  Hyperfine field     "})
    ASSERT_NE(menuReport.find(part), std::string::npos) << part << "\n" << menuReport;

  auto s = demoFitByOperations();
  ASSERT_TRUE(s->fitResult.state.converged);
  const ReportOutcome text = writeReport(*s, {});
  EXPECT_TRUE(text.ok);
  EXPECT_EQ(text.message, "");
  EXPECT_EQ(text.text, menuReport);

  const ReportOutcome file = writeReport(*s, {ws.path("OPS.REP")});
  EXPECT_TRUE(file.ok);
  EXPECT_EQ(ws.read("OPS.REP"), menuReport);
}

TEST_F(ReportOperation, AFileThatCannotBeWrittenIsSaidAndTheTextStillGiven) {
  auto s = demoFitByOperations();
  const ReportOutcome o = writeReport(*s, {ws.path("NO SUCH DIRECTORY/FE-FOIL.REP")});
  EXPECT_FALSE(o.ok);
  EXPECT_EQ(o.message, "Failed to write file");
  EXPECT_NE(o.text.find("MOSSBAUER FIT REPORT"), std::string::npos);
  EXPECT_EQ(o.text, writeReport(*s, {}).text);
  EXPECT_FALSE(ws.exists("NO SUCH DIRECTORY"));
}

}  // namespace
}  // namespace qfv
