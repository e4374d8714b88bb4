// The interactive plot view driven by keys: cursor moves and jumps, zoom, scrolling,
// channel edits, the status lines, the screen print and leaving.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>

#include "console/bios.h"
#include "dialogs/working_forms.h"
#include "app/commands.h"
#include "state/state.h"
#include "display/plot.h"
#include "dialogs/plot_view_dialog.h"
#include "display/plot_view.h"
#include "platform/clock.h"
#include "platform/png_writer.h"
#include "platform/screen_image.h"
#include "platform/video.h"
#include "tests/support/env_setting.h"
#include "tests/support/session.h"
#include "tests/support/workspace.h"

namespace qfv {
namespace {

// Fills channels 1 to channels on a straight line with both ends exact: 1024 channels from 1000 to
// 2000 put 1000 in counts[0] and 2000 in counts[1023]. Channels count from 1 and the array from 0.
// It needs at least two channels, since it divides by channels - 1; equal ends give a flat
// spectrum.
void rampSpectrum(int channels, float from, float to) {
  spectrum.channelCount = channels;
  for (int i = 1; i <= channels; ++i)
    spectrum.counts[i - 1] = from + (to - from) * static_cast<float>(i - 1) / static_cast<float>(channels - 1);
  flags.hasSpectrum = true;
}

// Option 19 picks the screen the view opens: with 0 the tests below find CGA, with 3 Hercules.
// Tests that read fixed screen columns depend on this choice, because the two status lines differ
// in layout and number format.
void plotSwitches(int adapter, int colours = 1) {
  profile.option(19) = adapter;
  profile.option(20) = colours;
  plotState.showVelocityScale = plotState.showCountScale = plotState.drawFrame = 1;
  plotState.frameLeft = 0;
}

// Runs the view; true when the script ran out inside it (the view's screen is still there).
bool viewUntilScriptEnds(int32_t& changed) {
  // The two ways out must stay distinct: a return means a key left the view and text mode is back,
  // while the exception stops it at a key read with the graphics screen still up to inspect.
  try {
    runPlotView(changed);
    return false;
  } catch (const ScriptExhausted&) {
    return true;
  }
}

std::string repeat(const std::string& key, int n) {
  std::string s;
  for (int i = 0; i < n; ++i) s += key;
  return s;
}

TEST(PlotView, OpensOnTheMiddleChannelAndLeavesToTextWithEachKey) {
  for (const char* leave : {"<ESC>", "\n", "<F10>"}) {
    SCOPED_TRACE(leave);
    test::Session s(leave);
    rampSpectrum(1024, 1000.0f, 2000.0f);
    plotSwitches(0);
    // Starts at -1 so that the 0 expected below can only have been written by the view itself.
    int32_t changed = -1;
    EXPECT_FALSE(viewUntilScriptEnds(changed));
    EXPECT_EQ(changed, 0);
    EXPECT_EQ(videoKind(), VideoKind::kText);
    std::string blank;
    for (int r = 0; r < 25; ++r) blank += std::string(80, ' ') + "\n";
    EXPECT_EQ(s.screen(), blank);
    EXPECT_EQ(plotState.firstChannel, 1);
    EXPECT_EQ(plotState.lastChannel, 1024);
  }
  // With an empty script the view draws once and stops at its first key read, so the checks below
  // see the opening screen.
  test::Session s;
  rampSpectrum(1024, 1000.0f, 2000.0f);
  plotSwitches(0);
  int32_t changed = 0;
  ASSERT_TRUE(viewUntilScriptEnds(changed));
  EXPECT_EQ(videoKind(), VideoKind::kCga);
  // The cursor opens at half the channel count less one: 1024 / 2 - 1 = 511. The same rule gives
  // 127 for 256 channels and 255 for 512, which the key counts of the other tests rely on.
  EXPECT_EQ(s.at(13, 23, 9), " Chn: 511");
  EXPECT_EQ(s.at(12, 24, 60), std::string(" <- ->(SH/CTRL):move curs  ") + '\x12' + ":zoom  E:edit  *:prtsc  F10:quit");
}

TEST(PlotView, ZoomStepsForTenTwentyFourChannels) {
  // Window after k zoom steps around channel 511: half widths 512 / 1.667, 512 / 2.778, ...
  // down to 8 at 59.54, where a further step is refused.
  const int halfWidths[] = {307, 184, 110, 66, 39, 23, 14, 8, 8};
  // k = 9 repeats the half width of k = 8, which shows that the refused step leaves the window as
  // it was.
  for (int k = 1; k <= 9; ++k) {
    SCOPED_TRACE(k);
    test::Session s(repeat("<DOWN>", k) + "<ESC>");
    rampSpectrum(1024, 1000.0f, 2000.0f);
    plotSwitches(1, 0);
    int32_t changed = 0;
    runPlotView(changed);
    const int h = halfWidths[k - 1];
    // The window reaches one channel past the half width on each side: one step gives 511 - 307 -
    // 1 = 203 to 819, eight or nine steps give 502 to 520.
    EXPECT_EQ(plotState.firstChannel, 511 - h - 1);
    EXPECT_EQ(plotState.lastChannel, 511 + h + 1);
  }
}

// Two steps in and three out: the extra step must stop at channels 1 and 1024, not run past the
// spectrum.
TEST(PlotView, ZoomOutReturnsToTheWholeSpectrum) {
  test::Session s("<DOWN><DOWN><UP><UP><UP><ESC>");
  rampSpectrum(1024, 1000.0f, 2000.0f);
  plotSwitches(1, 0);
  int32_t changed = 0;
  runPlotView(changed);
  EXPECT_EQ(plotState.firstChannel, 1);
  EXPECT_EQ(plotState.lastChannel, 1024);
}

// A Ctrl jump here covers 127 channels: 100 goes to 227, and 127 to 254. A jump past the end stops
// at the outermost non-zero channel: 227 + 127 = 354 becomes 256, or 240 when the channels above
// 240 are empty, and 100 - 127 becomes 1.
TEST(PlotView, CtrlJumpsStopOnNonZeroChannels) {
  struct Case {
    std::string keys;
    int lastNonZero;  // channels above it hold 0
    std::string status;
  };
  // Start at channel 127 of 256; "4" moves 16 left, then five single steps to 100.
  const std::string to100 = "44<RIGHT><RIGHT><RIGHT><RIGHT><RIGHT>";
  const std::vector<Case> cases = {
      {to100 + "<C-RIGHT>", 256, " Chn: 227"},
      {to100 + "<C-RIGHT><C-RIGHT>", 256, " Chn: 256"},
      {to100 + "<C-RIGHT><C-RIGHT>", 240, " Chn: 240"},
      {to100 + "<C-LEFT>", 256, " Chn:   1"},
      {"<C-RIGHT>", 256, " Chn: 254"},
  };
  for (const Case& c : cases) {
    // The last non-zero channel belongs in the trace because two cases share the same keys.
    SCOPED_TRACE(c.keys + " / " + std::to_string(c.lastNonZero));
    test::Session s(c.keys);
    rampSpectrum(256, 1000.0f, 2000.0f);
    for (int i = c.lastNonZero + 1; i <= 256; ++i) spectrum.counts[i - 1] = 0.0f;
    plotSwitches(0);
    int32_t changed = 0;
    ASSERT_TRUE(viewUntilScriptEnds(changed));
    EXPECT_EQ(s.at(13, 23, 9), c.status);
  }
}

TEST(PlotView, MovingOntoTheFirstChannelOfAZoomedWindowRecentresIt) {
  // Two zoom steps: 326..696 around 511; eleven steps of 16 and nine of 1 reach 326.
  test::Session s("<DOWN><DOWN>" + repeat("4", 11) + repeat("<LEFT>", 9));
  rampSpectrum(1024, 1000.0f, 2000.0f);
  plotSwitches(0);
  int32_t changed = 0;
  ASSERT_TRUE(viewUntilScriptEnds(changed));
  EXPECT_EQ(s.at(13, 23, 9), " Chn: 326");
  // Touching the edge is enough to recentre. The half width of 185 is kept, so 326..696 becomes
  // 141..511 with the cursor in the middle.
  EXPECT_EQ(plotState.firstChannel, 326 - 185);
  EXPECT_EQ(plotState.lastChannel, 326 + 185);
}

TEST(PlotView, EditSetsTheChannelMovesOnAndRescalesFromTheWholeSpectrum) {
  // From 511 to 300 (13 steps of 16 and 3 of 1), after one zoom step, so the window is not
  // the whole spectrum.
  test::Session s("<DOWN>" + repeat("4", 13) + "<LEFT><LEFT><LEFT>E2500\n");
  rampSpectrum(1024, 1000.0f, 2000.0f);
  plotSwitches(0);
  int32_t changed = 0;
  ASSERT_TRUE(viewUntilScriptEnds(changed));
  // The edit lands on channel 300, index 299: 511 - 13 * 16 - 3 = 300.
  EXPECT_FLOAT_EQ(spectrum.counts[299], 2500.0f);
  EXPECT_EQ(s.at(13, 23, 9), " Chn: 301");
  // 1000..2500 over all 1024 channels, widened by an eighth at each end.
  EXPECT_FLOAT_EQ(plotState.countMax, 2500.0f + 187.5f);
  // After one zoom step the window is 203..819, where the ramp starts near 1197. A minimum built
  // on 1000 can therefore only come from channel 1, outside the window. The margin is (2500 -
  // 1000) / 8 = 187.5.
  EXPECT_FLOAT_EQ(plotState.countMin, 1000.0f - 187.5f);
  // Feeds one more key to the same session, so the second call runs on the spectrum already
  // edited.
  s.type("<ESC>");
  runPlotView(changed);
  EXPECT_EQ(changed, 0);  // a new call starts unchanged
}

TEST(PlotView, EditReportsTheChangeAndAltYZeroes) {
  test::Session s("E1234\n<A-Y><ESC>");
  rampSpectrum(512, 1000.0f, 2000.0f);
  plotSwitches(0);
  int32_t changed = 0;
  runPlotView(changed);
  // Two channels were altered, yet the result is 1: it is a flag, not a count.
  EXPECT_EQ(changed, 1);
  EXPECT_FLOAT_EQ(spectrum.counts[254], 1234.0f);  // channel 255
  EXPECT_FLOAT_EQ(spectrum.counts[255], 0.0f);     // the cursor moved on to 256
}

TEST(PlotView, CancelledOrNegativeEditChangesNothing) {
  // Three ways to refuse an entry: Esc, a negative number and text that is no number. Each must
  // leave channel 255, where the cursor opens, untouched.
  for (const char* keys : {"E<ESC>", "E-5\n", "Eabc\n"}) {
    SCOPED_TRACE(keys);
    test::Session s(keys);
    rampSpectrum(512, 1000.0f, 2000.0f);
    plotSwitches(0);
    const float before = spectrum.counts[254];
    int32_t changed = 0;
    ASSERT_TRUE(viewUntilScriptEnds(changed));
    EXPECT_FLOAT_EQ(spectrum.counts[254], before);
    // After a refused edit the 58 columns from column 13 of the status row are blank.
    EXPECT_EQ(s.at(13, 23, 58), std::string(58, ' '));
  }
}

TEST(PlotView, StatusLineWithCountsDepthAndVelocity) {
  struct Case {
    bool calibrated;
    std::string expected;
  };
  const std::vector<Case> cases = {
      {false, " Chn: 512  Counts:     12345. (     655.)"},
      {true, " Chn: 512  Counts:     12345. (     655.)  Vel=   0.5000"},
  };
  for (const Case& c : cases) {
    test::Session s("<RIGHT>");
    // Equal ends make the spectrum flat, so the base line is 13000 and the number in brackets is
    // the depth below it: 13000 - 12345.4 = 654.6, shown rounded as 655.
    rampSpectrum(1024, 13000.0f, 13000.0f);
    spectrum.counts[511] = 12345.4f;
    // The factor and centre are set in both cases, so the flag alone decides whether a velocity is
    // shown. Calibrated, it is (512 - 502) * 0.05 = 0.5.
    flags.calibrated = c.calibrated;
    calibration.calFactor = 0.05f;
    calibration.calCentre = 502.0f;
    plotSwitches(0);
    int32_t changed = 0;
    ASSERT_TRUE(viewUntilScriptEnds(changed));
    EXPECT_EQ(s.row(23).substr(13, c.expected.size()), c.expected);
  }
}

TEST(PlotView, HerculesStatusFieldsAndHeader) {
  test::Session s("<RIGHT>");
  rampSpectrum(1024, 13000.0f, 13000.0f);
  spectrum.counts[511] = 12345.4f;
  spectrum.title = "IRON FOIL";
  spectrum.fileName = "FE.ASC";
  flags.calibrated = true;
  calibration.calFactor = -0.0123456f;
  calibration.calCentre = 500.0f;
  plotSwitches(3);
  int32_t changed = 0;
  ASSERT_TRUE(viewUntilScriptEnds(changed));
  EXPECT_EQ(videoKind(), VideoKind::kHercules);
  const std::string status = std::string("Chn:") + " 512 " + " " + "Counts:" + " 12345      " + " ( " +
                             " 654        " + " ) ";
  // Hercules numbers are cut, not rounded: the depth of 654.6 reads 654 here and 655 on CGA. The
  // line also starts at column 11 instead of 13.
  EXPECT_EQ(s.row(23).substr(11, status.size()), status);
  // (512 - 500) * -0.0123456 = -0.1481472, cut to -0.14814; rounding would give -0.14815.
  EXPECT_EQ(s.row(23).substr(59, 17), "Vel= -0.14814    ");
  EXPECT_EQ(s.row(24).substr(12, 27), "<- ->(SH/CTRL):move curs  \x12");
  EXPECT_EQ(s.row(0).substr(4, 12), " FILE:FE.ASC");
  EXPECT_EQ(s.row(1).substr(0, 3), "*10");
  EXPECT_EQ(s.row(1).substr(4, 15), "TITLE:IRON FOIL");
}

// Fields have a fixed width, 5 for the channel and 12 for count and velocity, with the first
// column kept for the sign. Digits that do not fit are dropped without rounding: 12.3456 gives
// 12.345 and 2048.9 gives 2048. A channel number too long for its field is marked with % and keeps
// its first four digits, so 12345 reads %1234.
TEST(PlotView, HerculesFieldFormats) {
  struct Case {
    float value;
    std::string channel, count, velocity;
  };
  const std::vector<Case> cases = {
      {7.0f, " 7   ", " 7          ", " 7.00000    "},
      {-3.25f, "-3   ", "-3          ", "-3.25000    "},
      {12.3456f, " 12  ", " 12         ", " 12.345     "},
      {123.456f, " 123 ", " 123        ", " 123.4      "},
      {2048.9f, " 2048", " 2048       ", " 2048.      "},
      {12345.0f, "%1234", " 12345      ", " 12345.     "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    EXPECT_EQ(view::herculesChannelField(static_cast<int32_t>(c.value)), c.channel);
    EXPECT_EQ(view::herculesCountField(c.value), c.count);
    EXPECT_EQ(view::herculesVelocityField(c.value), c.velocity);
  }
}

// Keys that make no sense are passed over: in "+2x5<BS>6" the plus and the x vanish and the
// backspace removes the 5, leaving 26. A minus counts only in front, so "3-4" is 34. Enter alone
// is accepted as 0. Nine digits are the limit: the tenth key ends the entry without Enter and is
// not added to the number.
TEST(PlotView, HerculesNumberEntry) {
  struct Case {
    std::string keys;
    bool accepted;
    float value;
  };
  const std::vector<Case> cases = {
      {"25\n", true, 25.0f},         {"+2x5<BS>6\n", true, 26.0f}, {"-7\n", true, -7.0f},
      {"3-4\n", true, 34.0f},        {"\n", true, 0.0f},           {"12<ESC>", false, 99.0f},
      {"1234567891", true, 123456789.0f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.keys);
    test::Session s(c.keys);
    // The entry routine is called directly, without runPlotView, so the test has to set the
    // graphics mode itself.
    setVideoMode(0x50, 0);
    // A value no accepted case produces, so the Esc case can show that a cancelled entry leaves
    // the caller's variable alone.
    float value = 99.0f;
    EXPECT_EQ(view::herculesNumberEntry(35, 25, value), c.accepted);
    EXPECT_FLOAT_EQ(value, c.value);
    // Proves that the tenth digit of the longest case was read and consumed, not left for the next
    // reader.
    EXPECT_EQ(s.keysLeft(), 0u);
  }
}

TEST(PlotView, HerculesEditEchoesDigitsAfterTheSignColumn) {
  // No Enter follows, so the script ends inside the entry and the half-typed number is still on
  // the screen.
  test::Session s("E-12");
  rampSpectrum(512, 1000.0f, 2000.0f);
  plotSwitches(3);
  int32_t changed = 0;
  ASSERT_TRUE(viewUntilScriptEnds(changed));
  EXPECT_EQ(s.row(24).substr(12, 26), "New channel content=  - 12");
}

// The base line is the mean of the non-zero channels among the first 20 and last 20 of the window:
// (10 * 2000 + 20 * 4000) / 30 in the second case. With fewer than three left, the 20 channels on
// either side of the window are used: (500 + 2500) / 2 = 1500. If those give nothing either, the
// result is a fixed 1000; in the last case no channel holds more than 700, so it cannot come from
// the data.
TEST(PlotView, BaseLineFromTheNonZeroEdgeChannels) {
  struct Fill {
    int from, to;
    float value;
  };
  struct Case {
    std::string name;
    std::vector<Fill> fills;  // over channels holding 1000
    int first, last;          // the window
    float expected;
  };
  const std::vector<Case> cases = {
      {"edges", {{1, 20, 2000.0f}, {493, 512, 4000.0f}}, 1, 512, 3000.0f},
      {"zero edges do not count", {{1, 10, 0.0f}, {11, 20, 2000.0f}, {493, 512, 4000.0f}}, 1, 512, 100000.0f / 30.0f},
      {"two left", {{1, 20, 0.0f}, {493, 512, 0.0f}, {7, 7, 600.0f}, {500, 500, 600.0f}}, 1, 512, 1000.0f},
      {"three left", {{1, 20, 0.0f}, {494, 512, 0.0f}, {7, 7, 600.0f}, {500, 500, 600.0f}, {493, 493, 600.0f}},
       1, 512, 600.0f},
      {"from outside the window",
       {{101, 120, 0.0f}, {181, 200, 0.0f}, {81, 100, 500.0f}, {201, 220, 2500.0f}}, 101, 200, 1500.0f},
      {"nothing outside either", {{1, 512, 0.0f}, {50, 50, 700.0f}, {450, 450, 700.0f}}, 101, 200, 1000.0f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    test::Session s;
    spectrum.channelCount = 512;
    for (int i = 1; i <= 512; ++i) spectrum.counts[i - 1] = 1000.0f;
    // Fills are applied in order and later ones win, which lets a case zero an edge and then put
    // single channels back.
    for (const Fill& f : c.fills)
      for (int i = f.from; i <= f.to; ++i) spectrum.counts[i - 1] = f.value;
    EXPECT_FLOAT_EQ(view::computeBaseLine(spectrum, c.first, c.last), c.expected);
  }
}

// The line is always 78 characters: 6 for the label, 51 for the name, 8 for the date, 3 blanks, 8
// for the time and 2 blanks. The date is day:month:year with two-digit years, padded with blanks.
// With 60 characters, the name's last one survives between date and time, as the date covers only
// eight of the nine that overflow. Control characters such as BEL and CR become blanks.
TEST(PlotView, FileLineWithNameDateAndTime) {
  struct Case {
    std::string name;
    ClockReading clock;
    std::string line;
  };
  const std::string longName(60, 'N');
  const std::vector<Case> cases = {
      {"FE.ASC", {2024, 3, 7, 14, 5, 9, 0},
       " FILE:FE.ASC" + std::string(45, ' ') + " 7: 3:24" + "   " + "14: 5: 9" + "  "},
      {"C:\\SAMP\\X.UNF", {1999, 12, 31, 23, 59, 58, 0},
       " FILE:C:\\SAMP\\X.UNF" + std::string(38, ' ') + "31:12:99" + "   " + "23:59:58" + "  "},
      // A name longer than 51 characters is overwritten by the date.
      {longName, {2000, 1, 2, 3, 4, 5, 0},
       " FILE:" + std::string(51, 'N') + " 2: 1: 0" + "N  " + " 3: 4: 5" + "  "},
      {"BEL\aCR\rX", {2010, 5, 6, 7, 8, 9, 0},
       " FILE:BEL CR X" + std::string(43, ' ') + " 6: 5:10" + "   " + " 7: 8: 9" + "  "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    test::Session s;
    spectrum.fileName = c.name;
    setFixedClock(c.clock);
    const std::string line = view::fileLine(spectrum);
    // The clock is released before the checks, because a failing ASSERT returns at once and would
    // leave the fixed time to later tests.
    setFixedClock(std::nullopt);
    ASSERT_EQ(line.size(), 78u);
    EXPECT_EQ(line, c.line);
  }
}

TEST(PlotView, ScreenPrintWritesNumberedPicturesAtTheAdaptersResolution) {
  test::Workspace w;
  // Two prints in a row: equal pictures show that the first print put the view back exactly, and
  // the second file name shows that the number moves on.
  test::Session s("**");
  rampSpectrum(512, 1000.0f, 2000.0f);
  plotSwitches(0);
  // With 0 in option 16 the print goes to a picture file; the printer tests below use other
  // values.
  profile.option(16) = 0;
  int32_t changed = 0;
  ASSERT_TRUE(viewUntilScriptEnds(changed));
  RgbImage first, second;
  ASSERT_TRUE(readPng(w.path("SCREEN01.PNG"), first));
  ASSERT_TRUE(readPng(w.path("SCREEN02.PNG"), second));
  EXPECT_EQ(first.width, 640);
  // 640 by 200 is the CGA resolution, so the picture is not scaled.
  EXPECT_EQ(first.height, 200);
  EXPECT_EQ(first.rgb, second.rgb);
  // The picture shows the axis name where the status line was, and after the print the
  // status line and the cursor mark are back.
  EXPECT_EQ(s.at(13, 23, 9), " Chn: 255");
  const RgbImage now = screenImage();
  EXPECT_NE(now.rgb, first.rgb);
}

TEST(PlotView, PrinterNotReadyAsksAgainOrLeavesWithEsc) {
  test::Workspace w;
  // The directory does not exist, so the printer file cannot be opened and each print attempt
  // fails.
  setenv("QFV_LPT1", "/nonexistent-dir/printer.out", 1);
  {
    // The star starts the print; x, being a key other than Esc, makes the view try again. That
    // second failure rings the second bell, and the script ends at the message.
    test::Session s("*x");
    rampSpectrum(512, 1000.0f, 2000.0f);
    plotSwitches(0);
    profile.option(16) = 1;
    int32_t changed = 0;
    ASSERT_TRUE(viewUntilScriptEnds(changed));
    EXPECT_EQ(s.at(1, 24, 34), " PRINTER NOT READY !  ESC to QUIT ");
    EXPECT_EQ(pc().screen.bells(), 2u);  // the message rang at each try
  }
  {
    // Esc at the message ends the whole view, not just the print: runPlotView returns and text
    // mode is back.
    test::Session s("*<ESC>");
    rampSpectrum(512, 1000.0f, 2000.0f);
    plotSwitches(0);
    profile.option(16) = 7;  // LPT1 and file: the screen goes to LPT1
    int32_t changed = 0;
    EXPECT_FALSE(viewUntilScriptEnds(changed));
    EXPECT_EQ(videoKind(), VideoKind::kText);
  }
  unsetenv("QFV_LPT1");
  // A failed printer does not fall back to a picture file, even with 7 in option 16.
  EXPECT_FALSE(std::filesystem::exists(w.path("SCREEN01.PNG")));
}

// Regression: a spooler on LPT1 that never ended froze the screen print for good.
TEST(PlotView, SpoolerPastItsTimeIsAPrinterNotReady) {
  test::Workspace w;
  test::EnvSetting lpt("QFV_LPT1", "|sleep 30");
  // The limit must stay far below the 30 seconds the command sleeps, or the elapsed time could not
  // tell a cut-off from a normal end.
  test::EnvSetting limit("QFV_SPOOLER_TIMEOUT", "0.2");
  test::Session s("*<ESC>");
  rampSpectrum(512, 1000.0f, 2000.0f);
  plotSwitches(0);
  profile.option(16) = 1;
  int32_t changed = 0;
  const auto start = std::chrono::steady_clock::now();
  EXPECT_FALSE(viewUntilScriptEnds(changed));  // Esc at the message leaves the view
  // Three seconds leave ample room above the 0.2 second limit on a slow machine, yet are far too
  // few for the command to have finished by itself.
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(3));
  EXPECT_EQ(s.keysLeft(), 0u);
  // One bell means one message: Esc was taken as the answer and no second attempt was made.
  EXPECT_EQ(pc().screen.bells(), 1u);
  EXPECT_EQ(videoKind(), VideoKind::kText);
}

TEST(PlotView, ScreenPrintGoesToLptOneOnly) {
  test::Workspace w;
  test::Session s("*");
  rampSpectrum(512, 1000.0f, 2000.0f);
  plotSwitches(0);
  // With -2 no picture file appears, and the view carries on with its status line restored at
  // channel 255.
  profile.option(16) = -2;
  int32_t changed = 0;
  ASSERT_TRUE(viewUntilScriptEnds(changed));
  EXPECT_FALSE(std::filesystem::exists(w.path("SCREEN01.PNG")));
  EXPECT_EQ(s.at(13, 23, 9), " Chn: 255");
}

}  // namespace
}  // namespace qfv
