// TRANSFER F6 in the running program: damaged plot fields, a damaged file's message, and the
// FIT menu after option 18 came back with the file.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <string>
#include <vector>

#include "app/main_loop.h"
#include "dialogs/working_forms.h"
#include "state/state.h"
#include "program/status_file.h"
#include "tests/support/session.h"
#include "tests/support/workspace.h"

namespace qfv {
namespace {

bool runUntilScriptEnds() {
  try {
    runProgram();
    return true;
  } catch (const ScriptExhausted&) {
    return false;
  }
}

// The status of a loaded 512-channel spectrum, as the records of COMMON.DAT.
std::vector<io::Record> spectrumStatus(int option18 = 0) {
  test::Session s;
  spectrum.channelCount = 512;
  for (int i = 1; i <= 512; ++i) spectrum.counts[static_cast<size_t>(i - 1)] = 1000.0f + static_cast<float>(i % 37);
  spectrum.fitFirst = 6;
  spectrum.fitLast = 507;
  flags.hasSpectrum = true;
  profile.option(18) = option18;
  return statusRecords();
}

void setWord(io::Record& r, size_t offset, int32_t v) { std::memcpy(r.data() + offset, &v, sizeof v); }

TEST(StatusRestore, ExtremePlotFieldsDoNotHoldUpThePlots) {
  std::vector<io::Record> records = spectrumStatus();
  // frameLeft .. lastChannel at the far ends of their type, the count range not a number.
  for (size_t o = 12; o <= 56; o += 4) setWord(records[7], o, o == 12 || o % 8 == 0 ? INT32_MIN : INT32_MAX);
  setWord(records[7], 60, 0x7FC00000);
  setWord(records[7], 64, 0x7F800000);
  struct Case {
    const char* what;
    const char* keys;  // from the MAIN menu: TRANSFER F6, then the plot and back
    bool withCurve;
  };
  const Case cases[] = {
      {"EDITOR F1", "<F1><F6><ESC><F1><ESC>", false},
      {"FIT F4 with the fitted curve", "<F1><F6><F4><ESC>", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    test::Workspace ws;
    ws.writeProfile();
    std::vector<io::Record> file = records;
    if (c.withCurve) setWord(file[4], 16, 1);  // hasParameters: the model curve is drawn
    ws.write("COMMON.DAT", io::encodeRecords(file));
    test::Session s(c.keys);
    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(runUntilScriptEnds());
    const auto took = std::chrono::steady_clock::now() - start;
    EXPECT_LT(took, std::chrono::seconds(3));
    EXPECT_EQ(s.keysLeft(), 0u);
    EXPECT_TRUE(s.shows(c.withCurve ? "FIT MENU" : "MAIN MENU")) << s.screen();
    EXPECT_GE(plotState.frameLeft, 0);
    EXPECT_LT(plotState.frameLeft, plotState.frameRight);
  }
}

TEST(StatusRestore, DamagedFileShowsInputErrorUntilAKey) {
  test::Workspace ws;
  ws.writeProfile();
  const std::string file = io::encodeRecords(spectrumStatus());
  ws.write("COMMON.DAT", file.substr(0, 7000));  // cut inside record 2
  {
    test::Session s("<F1><F6>");
    EXPECT_FALSE(runUntilScriptEnds());
    EXPECT_TRUE(s.shows("INPUT ERROR")) << s.screen();
    EXPECT_TRUE(s.shows("Any key to continue"));
  }
  // After the key the restored record 1 (a spectrum header) and the old flags decide the menu.
  test::Session s("<F1><F6>x");
  EXPECT_FALSE(runUntilScriptEnds());
  EXPECT_FALSE(s.shows("INPUT ERROR"));
  EXPECT_TRUE(s.shows("TRANSFER MENU")) << s.screen();
}

TEST(StatusRestore, FitMenuItemTwoFollowsTheRestoredOption18) {
  struct Case {
    int profileOption18;
    int fileOption18;
    const char* shown;
    const char* gone;
  };
  const Case cases[] = {
      {0, 1, "F2: T-MX from KEYBOARD", "F2: T-MX from FILE"},
      {1, 0, "F2: T-MX from FILE", "F2: T-MX from KEYBOARD"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.shown);
    test::Workspace ws;
    ws.writeProfile({{18, c.profileOption18}});
    ws.write("COMMON.DAT", io::encodeRecords(spectrumStatus(c.fileOption18)));
    test::Session s("<F1><F6>");
    EXPECT_FALSE(runUntilScriptEnds());
    EXPECT_TRUE(s.shows("FIT MENU")) << s.screen();
    EXPECT_TRUE(s.shows(c.shown)) << s.screen();
    EXPECT_FALSE(s.shows(c.gone));
    EXPECT_EQ(profile.option(18), c.fileOption18);
  }
}

}  // namespace
}  // namespace qfv
